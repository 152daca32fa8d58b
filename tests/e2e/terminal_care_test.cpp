// The real station with terminals that need more than a download: a ZK
// terminal protected by a communication key, and terminals whose clocks
// have drifted from the station's.
#include <QDateTime>
#include <QRegularExpression>

#include "Plant.h"

using namespace e2e;

namespace {

const char* const kNow = "2024-05-03 14:10:00";
const QByteArray kZkLog = "123,2024-05-03 14:07:31,1,0,0\n"
                          "7,2024-04-30 23:59:00,15,1,3\n";
const QByteArray kFkLog = "456,2024-05-02 08:01:10,24,14\n";

QString insertClock(int id, const char* name, const char* ip, int marca)
{
    return QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (%1, 1, '%2', '%3', %4)")
        .arg(id)
        .arg(QLatin1String(name), QLatin1String(ip))
        .arg(marca);
}

// Simulator arguments that put a ZK terminal's clock `ahead` seconds ahead of
// the station's frozen kNow (the simulator runs on the real clock).
QStringList zkClockAhead(qint64 ahead)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime station = QDateTime::fromString(QString::fromLatin1(kNow), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const qint64 offset =
        QDateTime(now.date(), now.time(), Qt::UTC).secsTo(QDateTime(station.date(), station.time(), Qt::UTC)) + ahead;
    return {QStringLiteral("--clock-offset"), QString::number(offset)};
}

class TerminalCare : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApp(); }

    void settings(const QByteArray& lines)
    {
        writeBytes(plant.inst.inProg(QStringLiteral("krvwin.ini")),
                   "[CONFIGURACION]\r\nLIBFK=" + fkLibrary().toUtf8() + "\r\nSYNCNUBELECTOR=0\r\n" + lines);
    }

    // Runs the station until it has logged `lastSummary`, stops it and gives its standard error.
    QString cycle(const QString& lastSummary)
    {
        Station station(plant.inst, QString::fromLatin1(kNow), fkEnv);
        EXPECT_TRUE(station.waitForError(lastSummary, 60000)) << station.errors().toStdString();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
        return station.errors();
    }

    Plant plant;
    QProcessEnvironment fkEnv;
};

TEST_F(TerminalCare, CommKeyOpensTheTerminalAndAWrongOneIsRefused)
{
    plant.prepare({insertClock(5, "Porteria Norte", "127.0.10.41", 0)});
    writeBytes(plant.inst.root.path() + QStringLiteral("/zk.txt"), kZkLog);
    ZkSim zk(QStringLiteral("127.0.10.41"),
             {QStringLiteral("--log"), plant.inst.root.path() + QStringLiteral("/zk.txt"), QStringLiteral("--comm-key"),
              QStringLiteral("739150")});
    ASSERT_TRUE(zk.ready());

    settings("CLAVEZK=602214\r\n");
    QString log = cycle(QStringLiteral("Reloj Porteria Norte desconectado!"));
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj 127.0.10.41: el terminal rechazó la clave de comunicación")))
        << log.toStdString();
    EXPECT_FALSE(plant.file(QStringLiteral("Marcaciones/2405.txt")).size());

    settings("");
    log = cycle(QStringLiteral("Reloj Porteria Norte desconectado!"));
    EXPECT_TRUE(log.contains(QStringLiteral("el terminal exige clave de comunicación (CLAVEZK en krvwin.ini)")))
        << log.toStdString();

    settings("CLAVEZK=739150\r\n");
    log = cycle(QStringLiteral("Reloj Porteria Norte leido: 2, nuevos: 2"));
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")),
              "Porteria Norte,ZKSIM00001,2024,5,3,14,7,123,1,0,0,1\r\n"
              "Porteria Norte,ZKSIM00001,2024,4,30,23,59,7,15,1,3,1\r\n");
    // The key is never shown.
    EXPECT_FALSE(log.contains(QStringLiteral("739150")) || log.contains(QStringLiteral("602214"))) << log.toStdString();
}

TEST_F(TerminalCare, DriftIsLoggedAndSetWhenAsked)
{
    plant.prepare({insertClock(5, "Porteria Norte", "127.0.10.43", 0), insertClock(6, "Bodega", "127.0.10.44", 3)});
    fkEnv = plant.fkTerminal(QStringLiteral("127.0.10.44"), kFkLog, "clock-offset=-200\n");
    writeBytes(plant.inst.root.path() + QStringLiteral("/zk.txt"), kZkLog);
    ZkSim zk(QStringLiteral("127.0.10.43"),
             QStringList{QStringLiteral("--log"), plant.inst.root.path() + QStringLiteral("/zk.txt")}
                 + zkClockAhead(300));
    ASSERT_TRUE(zk.ready());
    const QString bodega = QStringLiteral("Reloj Bodega leido: 1, nuevos: ");
    // The simulated ZK clock runs while the station's stands still: a few seconds more each time.
    const QRegularExpression zkAhead(QStringLiteral("Reloj Porteria Norte: hora del reloj adelantada 5 min \\d+ s\\n"));

    // Off by default: both drifts are logged, once per reading, and nothing is set.
    settings("");
    QString log = cycle(bodega);
    EXPECT_EQ(log.count(zkAhead), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Reloj Bodega: hora del reloj atrasada 3 min 20 s\n")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ajustada")));
    EXPECT_TRUE(readBytes(plant.inst.root.path() + QStringLiteral("/fkstate.txt")).contains("clock-offset=-200\n"));

    // With AJUSTAHORA=1 both are set from the station's clock, and the log says so.
    settings("AJUSTAHORA=1\r\n");
    log = cycle(bodega);
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(
        "Reloj Porteria Norte: hora del reloj ajustada a la del servidor \\(estaba adelantada 5 min \\d+ s\\)\\n"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Reloj Bodega: hora del reloj ajustada a la del servidor (estaba atrasada 3 min 20 s)\n")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(zkAhead));
    EXPECT_TRUE(readBytes(plant.inst.root.path() + QStringLiteral("/fkstate.txt")).contains("clock-offset=0\n"));

    // The terminals keep the time they were given: the next reading finds nothing to say.
    log = cycle(bodega);
    EXPECT_FALSE(log.contains(QStringLiteral("hora del reloj"))) << log.toStdString();
}

} // namespace
