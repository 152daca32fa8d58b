// The real station with terminals that hold it: one that trickles its
// answers, one that floods the link, one that answers slowly for longer than
// a reading may take, one that comes up between its probe and its turn. Each
// is followed by a healthy terminal, which the same cycle reads.
#include <csignal>
#include <QElapsedTimer>

#include "OwnNetwork.h"
#include "Plant.h"
#include "tests/station/NotifySocket.h"

using namespace e2e;

namespace {

const QString kNow = QStringLiteral("2024-05-03 14:10:00");
const QString kHealthyRead = QStringLiteral("Reloj Sana leido: 120, nuevos: 120");
// The simulator's trace of the serial request, the first after CONNECT.
const QByteArray kSerialAsked = "zksim: command 11\n";

QString clockRow(int id, const char* name, const QString& ip)
{
    return QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (%1, 1, '%2', '%3', 0)")
        .arg(id)
        .arg(QLatin1String(name), ip);
}

QStringList punches(int count)
{
    return {"--generate", QString::number(count), "--until", "2024-05-03"};
}

// True when every text is in `log`, each after the one before.
bool inOrder(const QString& log, const QStringList& texts)
{
    qsizetype from = 0;
    for (const QString& text : texts) {
        from = log.indexOf(text, from);
        if (from < 0)
            return false;
    }
    return true;
}

struct Busy {
    const char* name;
    QStringList mode;
    const char* address;
    const char* healthy;
};

// Such a terminal costs the station one request's deadline (ten seconds),
// and a stop while the station waits on it ends the station within five.
TEST(TerminalTime, TrickleOrFloodCostsOneDeadlineAndAStopEndsTheWait)
{
    ensureApp();
    const Busy cases[] = {
        {"trickle", {"--trickle"}, "127.0.14.1", "127.0.14.11"},
        {"event flood", {"--flood", "events"}, "127.0.14.2", "127.0.14.12"},
        {"stray replies", {"--flood", "replies"}, "127.0.14.3", "127.0.14.13"},
    };
    for (const Busy& c : cases) {
        SCOPED_TRACE(c.name);
        Plant plant;
        plant.prepare({clockRow(1, "Lento", c.address), clockRow(2, "Sana", c.healthy)}, false);
        ZkSim busy(c.address, punches(200) + c.mode + QStringList{"--trace"});
        ZkSim healthy(c.healthy, punches(120));
        ASSERT_TRUE(busy.ready() && healthy.ready());
        {
            Station station(plant.inst, kNow);
            ASSERT_TRUE(busy.waitForError(kSerialAsked, 30000)) << station.errors().toStdString();
            QElapsedTimer waited;
            waited.start();
            ASSERT_TRUE(station.waitForError(kHealthyRead, 60000)) << station.errors().toStdString();
            EXPECT_LT(waited.elapsed(), 20000);
            EXPECT_TRUE(inOrder(station.errors(),
                                {"Error leyendo reloj Lento: el terminal no completó su respuesta a tiempo",
                                 "Reloj Lento leido: 0, nuevos: 0", "Conectando con reloj: Sana", kHealthyRead}))
                << station.errors().toStdString();
            EXPECT_TRUE(plant.waitForImport(QStringLiteral("2405")));
            station.terminate();
            EXPECT_EQ(station.finish(10000), std::optional<int>(0));
            EXPECT_EQ(plant.lines(QStringLiteral("Marcaciones/2405.txt")), 120);
        }
        {
            Station station(plant.inst, kNow);
            ASSERT_TRUE(busy.waitForError(kSerialAsked, 30000)) << station.errors().toStdString();
            QElapsedTimer stopping;
            stopping.start();
            ::kill(pid_t(station.pid()), SIGTERM);
            EXPECT_EQ(station.finish(30000), std::optional<int>(0)) << station.errors().toStdString();
            EXPECT_LT(stopping.elapsed(), 5000);
            EXPECT_FALSE(station.errors().contains(QStringLiteral("Conectando con reloj: Sana")));
        }
    }
}

// The service manager's watchdog hears from the station while it waits on a
// terminal, as often as between cycles.
TEST(TerminalTime, WatchdogIsFedWhileTheStationWaitsOnATerminal)
{
    ensureApp();
    Plant plant;
    plant.prepare(
        {clockRow(1, "Lento", QStringLiteral("127.0.14.4")), clockRow(2, "Sana", QStringLiteral("127.0.14.14"))},
        false);
    ZkSim busy(QStringLiteral("127.0.14.4"), punches(200) + QStringList{"--trickle", "--trace"});
    ZkSim healthy(QStringLiteral("127.0.14.14"), punches(120));
    ASSERT_TRUE(busy.ready() && healthy.ready());
    stationtest::NotifySocket manager;
    ASSERT_TRUE(manager.ok());
    QProcessEnvironment env;
    env.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
    Station station(plant.inst, kNow, env);
    ASSERT_EQ(manager.next(30000), QByteArray("READY=1")) << station.errors().toStdString();
    ASSERT_TRUE(busy.waitForError(kSerialAsked, 30000)) << station.errors().toStdString();

    // Six seconds into the ten the request may take: fed twice a second.
    QElapsedTimer watching;
    watching.start();
    QElapsedTimer sinceFed;
    sinceFed.start();
    int fed = 0;
    qint64 longestGap = 0;
    while (watching.elapsed() < 6000) {
        const QByteArray message = manager.next(1500);
        longestGap = qMax(longestGap, sinceFed.elapsed());
        if (message.isEmpty())
            break;
        if (message == "WATCHDOG=1") {
            ++fed;
            sinceFed.restart();
        }
    }
    EXPECT_GE(fed, 8);
    EXPECT_LT(longestGap, 1000);
    EXPECT_FALSE(station.errors().contains(QStringLiteral("Conectando con reloj: Sana"))) << "the wait was over early";

    EXPECT_TRUE(station.waitForError(kHealthyRead, 30000)) << station.errors().toStdString();
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
}

// A terminal that answers every request in time but would take far longer
// than ESPERARELOJ over its log is left at the deadline with what it gave
// stored, and the cycle goes on.
TEST(TerminalTime, ReadingLongerThanItsDeadlineEndsWithWhatItGaveStored)
{
    ensureApp();
    Plant plant;
    plant.prepare(
        {clockRow(1, "Lento", QStringLiteral("127.0.14.5")), clockRow(2, "Sana", QStringLiteral("127.0.14.15"))},
        false);
    writeBytes(plant.inst.inProg(QStringLiteral("krvwin.ini")),
               plant.file(QStringLiteral("krvwin.ini")) + "ESPERARELOJ=4\r\n");
    // Small chunks, every answer packet 400 ms late: the log would take over a minute.
    ZkSim slow(QStringLiteral("127.0.14.5"), punches(20000) + QStringList{"--slow", "400", "--max-chunk", "8192"});
    ZkSim healthy(QStringLiteral("127.0.14.15"), punches(120));
    ASSERT_TRUE(slow.ready() && healthy.ready());

    Station station(plant.inst, kNow);
    ASSERT_TRUE(station.waitForError(kHealthyRead, 60000)) << station.errors().toStdString();
    const QString log = station.errors();
    EXPECT_TRUE(inOrder(log, {"Conectando con reloj: Lento",
                              "Error leyendo reloj Lento: se agotó el tiempo de lectura (ESPERARELOJ en krvwin.ini)",
                              "Reloj Lento leido: ", "Conectando con reloj: Sana"}))
        << log.toStdString();
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("Reloj Lento leido: (\\d+), nuevos: (\\d+)")).match(log);
    ASSERT_TRUE(summary.hasMatch());
    const int added = summary.captured(2).toInt();
    EXPECT_GT(added, 0);
    EXPECT_LT(summary.captured(1).toInt(), 20000);
    const QStringList stored = crlfLines(plant.file(QStringLiteral("Marcaciones/2405.txt")));
    EXPECT_EQ(stored.filter(QRegularExpression(QStringLiteral("^Lento,"))).size(), added);
    EXPECT_EQ(plant.lines(QStringLiteral("Marcaciones/2405 Lento.txt")), added);
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
}

// Echo probes go out ahead for the whole cycle; a terminal that had no echo
// then but has come up by its turn is read, not marked disconnected.
TEST(TerminalTime, TerminalThatComesUpAfterItsProbeIsReadAtItsTurn)
{
    ensureApp();
    OwnNetwork network;
    if (!network.whyNot().isEmpty())
        GTEST_SKIP() << network.whyNot().toStdString();
    const QString firstIp = QStringLiteral("127.0.14.7");
    const QString lateIp = QStringLiteral("127.0.14.6");
    const QString healthyIp = QStringLiteral("127.0.14.16");
    ASSERT_TRUE(network.add(firstIp) && network.add(healthyIp));
    Plant plant;
    plant.prepare({clockRow(1, "Primera", firstIp), clockRow(2, "Tardia", lateIp), clockRow(3, "Sana", healthyIp)},
                  false);
    // The first terminal answers slowly, so the station is still on it when the late one comes up.
    ZkSim first(firstIp, punches(200) + QStringList{"--slow", "500", "--trace"});
    ZkSim healthy(healthyIp, punches(120));
    ASSERT_TRUE(first.ready() && healthy.ready());

    Station station(plant.inst, kNow);
    // Its connection follows the probe of every terminal of the cycle.
    ASSERT_TRUE(first.waitForError("zksim: command 1000\n", 30000)) << station.errors().toStdString();
    ASSERT_TRUE(network.add(lateIp));
    ZkSim late(lateIp, punches(60));
    ASSERT_TRUE(late.ready());

    ASSERT_TRUE(station.waitForError(kHealthyRead, 60000)) << station.errors().toStdString();
    const QString log = station.errors();
    EXPECT_TRUE(inOrder(log, {"Reloj Primera leido: 200", "Reloj Tardia leido: 60, nuevos: 60", kHealthyRead}))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Reloj Tardia desconectado!")));
    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral("select NOMBRE, LECTURA from RELOJES order by ID")),
              (QStringList{QStringLiteral("Primera|1"), QStringLiteral("Tardia|1"), QStringLiteral("Sana|1")}));
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
}

} // namespace
