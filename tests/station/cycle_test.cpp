/*
 * Runs whole reading cycles by calling Main::TProcess_Timer directly, with a fixed clock, a
 * scratch database and drivers that refuse to connect. The terminals come from relojes.txt when a
 * test writes one into the program directory, otherwise from the relojes table. A refused
 * connection is enough to follow a cycle: the drivers record who was called and in what order, the
 * log shows what the window made of it, and the LED, caption, button and timer show the state left
 * behind.
 */
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "clocks/FkDriver.h"
#include "clocks/ZkDriver.h"
#include "database/BD.h"
#include "database/Schema.h"
#include "station/Led.h"
#include "station/ProbesAhead.h"
#include "support/Clock.h"

using namespace stationtest;

namespace {

const QString kCaption = QStringLiteral("KRONVIA Lectura de Relojes - Servidor");

// Terminals that answer the probe and then refuse the connection: every
// attempt reaches `attempts` as the terminal would see it (driver and address).
struct Terminals {
    QStringList attempts;
    int connectMs = 0; // how long each refusal takes
};

class RefusingZk : public Reloj::ZkDriver {
public:
    explicit RefusingZk(Terminals& t) : t_(t) {}
    void setCommKey(std::optional<quint32>) override {}
    bool connectNet(const QString& ip, int) override
    {
        // The attempt is noted first, then the calling thread is held for connectMs, so a slow
        // terminal delays those after it.
        t_.attempts << QStringLiteral("zk ") + ip;
        QThread::msleep(ulong(t_.connectMs));
        return false;
    }
    bool getDeviceTime(int, QDateTime&) override { return false; }
    bool setDeviceTime(int, const QDateTime&) override { return false; }
    bool readSerial(int, QString&) override { return false; }
    bool loadLog(int) override { return false; }
    bool nextRecord(int, Reloj::Marcacion&) override { return false; }
    QString lastError() const override { return {}; }
    void disconnect() override {}
private:
    Terminals& t_;
};

class RefusingFk : public Reloj::FkDriver {
public:
    explicit RefusingFk(Terminals& t) : t_(t) {}
    int connectNet(int, const QString& ip, int, int, int, int) override
    {
        t_.attempts << QStringLiteral("fk ") + ip;
        // Zero is the refusal here, where the ZK driver answers false. connectMs is not applied,
        // so only ZK terminals can be made slow.
        return 0;
    }
    void getProductData(int, int, QByteArray&) override {}
    void enableDevice(int, bool) override {}
    void loadGeneralLogData(int, int) override {}
    int getGeneralLogData(int, int&, int&, int&, QDateTime&) override { return 0; }
    bool getDeviceTime(int, QDateTime&) override { return false; }
    bool setDeviceTime(int, const QDateTime&) override { return false; }
    void disconnect(int) override {}
private:
    Terminals& t_;
};

// The WindowTest base is constructed before the members below, so the window exists before the
// clock and the drivers do; SetUp then hands these to the environment. The database file is
// created once for the suite and its clock table emptied for each test.
class Cycle : public ::testing::Test, public WindowTest {
protected:
    static void SetUpTestSuite()
    {
        ensureApp();
        // Static, so that the directory outlives this function: the tests connect to the same file
        // one after another.
        static QTemporaryDir dbDir;
        database() = dbDir.path() + QStringLiteral("/base.mdb");
        QString error;
        ASSERT_TRUE(BD::crearEsquema(database(), &error)) << error.toStdString();
    }
    static QString& database()
    {
        static QString file;
        return file;
    }

    void SetUp() override
    {
        // Every window closes the database when it is torn down.
        ASSERT_TRUE(BD::ConectaBD(database()));
        // The file is shared by the suite, so rows left by an earlier test have to go.
        BD::AbreConsulta(QStringLiteral("delete from relojes"));
        support::setClock(&clock);
        Reloj::Environment& env = Reloj::environment();
        env.zk = &zk;
        env.fk = &fk;
        // Zero counts as an answer, so terminals get past the probe to the connection unless their
        // data or marca stop them.
        env.ping = [](const QString&) { return 0; };
        env.pingGroup = nullptr;
        QDir(dir.path()).mkdir(QStringLiteral("Marcaciones"));
    }
    // The clock is a member of the test, so the global pointer to it is cleared before the member
    // is destroyed.
    void TearDown() override { support::setClock(nullptr); }

    // Takes QVariant so that a test can store nulls and out-of-range numbers. The values are bound
    // in the order of the column list.
    void addClock(const QVariant& id, const QVariant& esacdg, const QVariant& nombre, const QVariant& ip,
                  const QVariant& marca)
    {
        BD::AbreConsulta(QStringLiteral("insert into relojes (id,esacdg,nombre,ip,marca) values (?,?,?,?,?)"),
                         {id, esacdg, nombre, ip, marca});
    }
    QStringList clockList() const
    {
        QStringList items;
        const auto* list = window->findChild<QListWidget*>(QStringLiteral("relojes"));
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    int ledDB() const { return window->findChild<station::Led*>(QStringLiteral("ledDB"))->colour(); }
    QTimer* timer() const { return window->findChild<QTimer*>(QStringLiteral("TProcess")); }
    QPushButton* button() const { return window->findChild<QPushButton*>(QStringLiteral("CLeer")); }

    // Minute 7 is off a fifteen-minute grid, which the schedule test relies on to tell a due tick
    // from one that is not.
    support::FixedClock clock{QDateTime(QDate(2024, 5, 14), QTime(10, 7, 30))};
    Terminals terminals;
    RefusingZk zk{terminals};
    RefusingFk fk{terminals};
};

TEST_F(Cycle, FileSourceReadsEveryValidLineAndLeavesTheDatabaseListAlone)
{
    addClock(9, 1, QStringLiteral("En la base"), QStringLiteral("127.0.0.9"), 0);
    // Five of the seven lines are valid and three of those reach a driver: an empty marca and 1 go
    // to ZK, 3 goes to FK. Marca 2 and a line without a fifth field are accepted and logged but
    // call neither driver. A non-numeric id or an esacdg of 70000 makes the line invalid, and
    // reading goes on with the next one.
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Porteria Norte,127.0.0.2,\r\n"
                                                    "2,1,Bodega,127.0.0.3,3\r\n"
                                                    "3,1,Oficina,127.0.0.4,1\r\n"
                                                    "x,1,Malo,127.0.0.5,\r\n"
                                                    "4,70000,Lejos,127.0.0.6,\r\n"
                                                    "5,1,Marca dos,127.0.0.7,2\r\n"
                                                    "6,1,Cuatro campos,127.0.0.8\r\n");
    auto* list = window->findChild<QListWidget*>(QStringLiteral("relojes"));
    // The leftover item and caption make the effects of the cycle visible: the item must survive,
    // the caption must be put back.
    list->addItem(QStringLiteral("anterior"));
    window->setCaption(QStringLiteral("Reloj Bodega - Leido: 100, Nuevos: 0"));
    window->setCloudStep([this] { window->addLogLine(QStringLiteral("nube")); });

    window->TProcess_Timer();

    EXPECT_EQ(terminals.attempts, (QStringList{QStringLiteral("zk 127.0.0.2"), QStringLiteral("fk 127.0.0.3"),
                                               QStringLiteral("zk 127.0.0.4")}));
    // The log holds the newest line first, so this reads from the bottom up. The cloud step's line
    // on top shows that it ran after the last terminal.
    EXPECT_EQ(logLines(*window), (QStringList{
                                     QStringLiteral("nube"),
                                     QStringLiteral("Reloj Cuatro campos desconectado!"),
                                     QStringLiteral("Conectando con reloj: Cuatro campos"),
                                     QStringLiteral("Reloj Marca dos desconectado!"),
                                     QStringLiteral("Conectando con reloj: Marca dos"),
                                     QStringLiteral("Reloj omitido, datos no válidos: 4,70000,Lejos,127.0.0.6,"),
                                     QStringLiteral("Reloj omitido, datos no válidos: x,1,Malo,127.0.0.5,"),
                                     QStringLiteral("Reloj Oficina desconectado!"),
                                     QStringLiteral("Conectando con reloj: Oficina"),
                                     QStringLiteral("Reloj Bodega desconectado!"),
                                     QStringLiteral("Conectando con reloj: Bodega"),
                                     QStringLiteral("Reloj Porteria Norte desconectado!"),
                                     QStringLiteral("Conectando con reloj: Porteria Norte"),
                                 }));
    // Neither the terminals in the file nor the row in the table have been added.
    EXPECT_EQ(clockList(), QStringList{QStringLiteral("anterior")});
    // Red after a cycle fed by the file, whereas the cycle fed by the database ends in green.
    EXPECT_EQ(ledDB(), Reloj::kRojo);
    EXPECT_EQ(window->windowTitle(), kCaption);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_TRUE(timer()->isActive());
    // The window starts its timer with 1000 ms; a handled tick leaves it at one minute.
    EXPECT_EQ(timer()->interval(), 60000);
}

TEST_F(Cycle, DatabaseSourceListsAndReadsEveryUsableRow)
{
    // The rows vary esacdg and nombre: 0, null and -2 are accepted as esacdg, 40000 is not, and a
    // null nombre also rules a row out. Marca 0 goes to ZK and 3 to FK.
    addClock(1, 0, QStringLiteral("Norte"), QStringLiteral("127.0.0.2"), 0);
    addClock(2, QVariant(), QStringLiteral("Sur"), QStringLiteral("127.0.0.3"), 3);
    addClock(3, 5, QVariant(), QStringLiteral("127.0.0.4"), 0);
    addClock(4, 40000, QStringLiteral("Grande"), QStringLiteral("127.0.0.5"), 0);
    addClock(5, -2, QStringLiteral("Este"), QStringLiteral("127.0.0.6"), 0);
    window->setCloudStep([this] { window->addLogLine(QStringLiteral("nube")); });

    window->TProcess_Timer();

    // Being listed does not depend on being usable: Grande and the row without a name appear here
    // although no driver is called for them.
    EXPECT_EQ(clockList(), (QStringList{QStringLiteral("Norte - 127.0.0.2"), QStringLiteral("Sur - 127.0.0.3"),
                                        QStringLiteral(" - 127.0.0.4"), QStringLiteral("Grande - 127.0.0.5"),
                                        QStringLiteral("Este - 127.0.0.6")}));
    EXPECT_EQ(terminals.attempts, (QStringList{QStringLiteral("zk 127.0.0.2"), QStringLiteral("fk 127.0.0.3"),
                                               QStringLiteral("zk 127.0.0.6")}));
    EXPECT_EQ(logLines(*window), (QStringList{
                                     QStringLiteral("nube"),
                                     QStringLiteral("Reloj Este desconectado!"),
                                     QStringLiteral("Conectando con reloj: Este"),
                                     QStringLiteral("Reloj omitido, datos no válidos: 4,40000,Grande,127.0.0.5,0"),
                                     QStringLiteral("Reloj omitido, datos no válidos: 3,5,,127.0.0.4,0"),
                                     QStringLiteral("Reloj Sur desconectado!"),
                                     QStringLiteral("Conectando con reloj: Sur"),
                                     QStringLiteral("Reloj Norte desconectado!"),
                                     QStringLiteral("Conectando con reloj: Norte"),
                                     QStringLiteral("Leyendo relojes: 5"),
                                 }));
    EXPECT_EQ(ledDB(), Reloj::kVerde);
    EXPECT_EQ(window->windowTitle(), kCaption);
}

// SetUp has emptied the table and the fresh directory holds no relojes.txt, so there is nothing to
// read. The tick still restores the caption, leaves the button enabled and sets the timer to a
// minute, but the LED is red.
TEST_F(Cycle, EmptyClockTableReadsNothingAndSkipsImportAndCloud)
{
    bool cloud = false;
    window->setCloudStep([&cloud] { cloud = true; });
    window->setCaption(QStringLiteral("otra"));

    window->TProcess_Timer();

    EXPECT_TRUE(terminals.attempts.isEmpty());
    EXPECT_TRUE(logLines(*window).isEmpty());
    EXPECT_FALSE(cloud);
    EXPECT_EQ(ledDB(), Reloj::kRojo);
    EXPECT_EQ(window->windowTitle(), kCaption);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 60000);
}

TEST_F(Cycle, ScheduleRuleGatesTicksAndTheButton)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Norte,127.0.0.2,\r\n");
    // A cycle every 15 minutes counted from 6:00. 10:07 is 247 minutes later, 7 past a multiple of
    // 15, so it is not due; 10:15 is 255 minutes later, 17 times 15, so it is.
    window->start(QStringLiteral("15"), QStringLiteral("6"));

    // First handling with an empty log: a cycle at any minute.
    window->TProcess_Timer();
    EXPECT_EQ(terminals.attempts.size(), 1);

    // Minute 7 with a non-empty log: the button only restarts the timer.
    clock.set(QDateTime(QDate(2024, 5, 14), QTime(10, 7, 50)));
    // click() does nothing on a disabled button; enabling it first makes sure that the schedule,
    // not the button, stops the cycle.
    button()->setEnabled(true);
    button()->click();
    EXPECT_EQ(terminals.attempts.size(), 1);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 60000);

    clock.set(QDateTime(QDate(2024, 5, 14), QTime(10, 15, 2)));
    window->TProcess_Timer();
    EXPECT_EQ(terminals.attempts.size(), 2);

    // Unticked: neither the timer nor the button start anything, and the timer keeps its state.
    window->findChild<QCheckBox*>(QStringLiteral("ChAuto"))->setChecked(false);
    // 1000 differs from the 60000 a handled tick sets, so an unwanted restart would show. 10:30 is
    // due by the schedule, 270 being 18 times 15, which leaves the unticked box as the thing that
    // holds the cycle back.
    timer()->setInterval(1000);
    timer()->start();
    clock.set(QDateTime(QDate(2024, 5, 14), QTime(10, 30, 0)));
    window->TProcess_Timer();
    button()->click();
    EXPECT_EQ(terminals.attempts.size(), 2);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 1000);
}

TEST_F(Cycle, UntickedFromTheStartNeverReads)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Norte,127.0.0.2,\r\n");
    window->findChild<QCheckBox*>(QStringLiteral("ChAuto"))->setChecked(false);
    window->TProcess_Timer();
    EXPECT_TRUE(terminals.attempts.isEmpty());
    EXPECT_TRUE(logLines(*window).isEmpty());
    // Still the interval from construction: with the box unticked the handler leaves the timer
    // alone.
    EXPECT_EQ(timer()->interval(), 1000);
    EXPECT_TRUE(timer()->isActive());
}

TEST_F(Cycle, EchoProbesRunAheadInGroupsAndTheReadingKeepsItsOrder)
{
    // Eighty terminals, every fourth silent, one address listed twice.
    QByteArray lista;
    // Filled with prepend, because the log shows its newest line first; the attempts are kept in
    // calling order.
    QStringList expectedLog;
    QStringList expectedAttempts;
    QStringList expectedProbes;
    for (int i = 1; i <= 80; ++i) {
        const QString ip = i == 80 ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.%1").arg(i + 1);
        lista += QStringLiteral("%1,1,T%1,%2,\r\n").arg(i).arg(ip).toLatin1();
        expectedLog.prepend(QStringLiteral("Conectando con reloj: T%1").arg(i));
        expectedLog.prepend(QStringLiteral("Reloj T%1 desconectado!").arg(i));
        if (ip.section(QLatin1Char('.'), 3).toInt() % 4 != 1)
            expectedAttempts << QStringLiteral("zk ") + ip;
        // This leaves 79 distinct addresses, which go out as groups of 64 and 15. Number 80 is
        // tried by the driver again but not probed again.
        if (!expectedProbes.contains(ip))
            expectedProbes << ip;
    }
    writeBytes(path(QStringLiteral("relojes.txt")), lista);

    // What the window has logged and the terminals have seen when each group
    // is probed: the group goes out when the reading reaches its first terminal.
    QList<QStringList> groups;
    QList<qsizetype> logWhenProbed;
    QList<qsizetype> attemptsWhenProbed;
    // A group result that is still fresh has to be enough, so a single probe fails the test.
    Reloj::environment().ping = [](const QString& ip) -> int {
        ADD_FAILURE() << "probed alone: " << ip.toStdString();
        return 0;
    };
    Reloj::environment().pingGroup = [&](const QStringList& ips) {
        groups << ips;
        logWhenProbed << logLines(*window).size();
        attemptsWhenProbed << terminals.attempts.size();
        // One result for each address, in the order asked: 0 for an answer, 11010 for silence.
        QList<int> results;
        for (const QString& ip : ips)
            results << (ip.section(QLatin1Char('.'), 3).toInt() % 4 == 1 ? 11010 : 0);
        return results;
    };

    window->TProcess_Timer();

    // A silent terminal gets the same two lines as one that refuses, so only the attempts tell
    // them apart.
    EXPECT_EQ(logLines(*window), expectedLog);
    EXPECT_EQ(terminals.attempts, expectedAttempts);
    EXPECT_EQ(groups, (QList<QStringList>{expectedProbes.mid(0, 64), expectedProbes.mid(64)}));
    // The first group goes out with the first terminal's line, the second with
    // the 65th's, when 48 of the first 64 (all but the silent) have been tried.
    EXPECT_EQ(logWhenProbed, (QList<qsizetype>{1, 2 * 64 + 1}));
    // The first group covers the last octets 2 to 65. Of these 5, 9 and so on up to 65 leave
    // remainder 1, which makes 16 silent terminals and 64 - 16 = 48 attempts.
    EXPECT_EQ(attemptsWhenProbed, (QList<qsizetype>{0, 48}));
}

// A terminal silent at its group's probe is probed again at its turn when
// that probe is old by then: one that has come up meanwhile is read.
TEST_F(Cycle, SilentAtTheGroupProbeIsProbedAgainOnceThatProbeIsOld)
{
    // Lenta answers the group probe and is then held in its connection, so the group's results for
    // the other two are old when their turns come.
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Lenta,127.0.0.2,\r\n"
                                                    "2,1,Tardia,127.0.0.3,\r\n"
                                                    "3,1,Caida,127.0.0.4,\r\n");
    // The first terminal takes longer than a probe is trusted.
    terminals.connectMs = int(station::ProbesAhead::kStaleMs) + 100;
    QStringList probedAlone;
    // Probed alone, Tardia now answers and Caida is still silent, so only Tardia goes on to a
    // connection.
    Reloj::environment().ping = [&](const QString& ip) {
        probedAlone << ip;
        return ip == QStringLiteral("127.0.0.3") ? 0 : 11010;
    };
    Reloj::environment().pingGroup = [](const QStringList& ips) {
        QList<int> results;
        for (const QString& ip : ips)
            results << (ip == QStringLiteral("127.0.0.2") ? 0 : 11010);
        return results;
    };

    window->TProcess_Timer();

    // Lenta is absent: its answer was fresh at its turn and needed no second probe.
    EXPECT_EQ(probedAlone, (QStringList{QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")}));
    EXPECT_EQ(terminals.attempts, (QStringList{QStringLiteral("zk 127.0.0.2"), QStringLiteral("zk 127.0.0.3")}));
    EXPECT_TRUE(logLines(*window).contains(QStringLiteral("Reloj Caida desconectado!")));
}

// One visit to a field: its object name, the text typed, the text it shows once left, and the
// complete settings file expected.
struct LeaveCase {
    const char* field;
    const char* typed;
    const char* shown;
    const char* file;
};

TEST_F(Cycle, ScheduleFieldsAreValidatedAndSavedWhenLeft)
{
    // An hour of 24 or a word falls back to 0, while 23.5 is kept; an interval of 0 or 1441 falls
    // back to 1. The other key keeps the value from the file, not the one its field shows: TInt
    // shows 1 during the THra cases, yet CADA stays 15.
    const LeaveCase cases[] = {
        {"THra", "24", "0", "[LECTOR]\r\nCADA=15\r\nDESDE=0\r\n"},
        {"THra", "23.5", "23.5", "[LECTOR]\r\nCADA=15\r\nDESDE=23.5\r\n"},
        {"THra", "seis", "0", "[LECTOR]\r\nCADA=15\r\nDESDE=0\r\n"},
        {"TInt", "0", "1", "[LECTOR]\r\nCADA=1\r\nDESDE=6\r\n"},
        {"TInt", "1441", "1", "[LECTOR]\r\nCADA=1\r\nDESDE=6\r\n"},
        {"TInt", "90", "90", "[LECTOR]\r\nCADA=90\r\nDESDE=6\r\n"},
    };
    // Fixes the decimal point, so that 23.5 does not depend on the locale of the machine.
    QLocale::setDefault(QLocale::c());
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        // Written anew for each case, so that a value saved by one does not reach the next.
        writeBytes(path(QStringLiteral("Lector.ini")), "[LECTOR]\r\nCADA=15\r\nDESDE=6\r\n");
        auto* field = window->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        field->setText(QString::fromLatin1(c.typed));
        // Sent straight to the field, so the test needs no focused window. sendEvent returns once
        // the event is handled, and the text and the file can be checked at once.
        QFocusEvent leave(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &leave);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
        // Compared byte for byte, which also fixes the CRLF endings and the order of the keys.
        EXPECT_EQ(readBytes(path(QStringLiteral("Lector.ini"))), QByteArray(c.file));
    }
}

} // namespace
