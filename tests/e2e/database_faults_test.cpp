// Faults of the database under a running station, made for real: the
// database file on a file system that fills up, a database server whose
// packets are dropped.
#include <csignal>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "OwnNetwork.h"
#include "OwnServer.h"
#include "Plant.h"
#include "SmallDisk.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

const QString kFakeTime = QStringLiteral("2024-05-03 14:10:00");
const QString kPunchFile = QStringLiteral("Marcaciones/2405.txt");
const QString kImportJournal = QStringLiteral("Marcaciones/2405 loglocal.txt");

QString relojPlanta(const QString& address)
{
    return QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '%1', 0)")
        .arg(address);
}

QSet<QString> lineSet(const QByteArray& bytes)
{
    const QStringList lines = crlfLines(bytes);
    return QSet<QString>(lines.begin(), lines.end());
}

// The employee/date/minute keys of REGTBL's rows.
QSet<QString> rowKeys(const Plant& plant)
{
    TestDb db(plant.db, plant.odbc);
    const QStringList rows = db.rows(
        plant.odbc ? QStringLiteral("select CONCAT(EMPCDG, '|', FCHREG, '|', HRAREG) from REGTBL")
                   : QStringLiteral("select EMPCDG || '|' || FCHREG || '|' || HRAREG from REGTBL"));
    return QSet<QString>(rows.begin(), rows.end());
}

// The key of a punch line ("Planta,R1,2024,5,3,9,7,123,...").
QString keyOf(const QString& line)
{
    const QStringList f = line.split(QLatin1Char(','));
    return QStringLiteral("%1|%2/%3/%4|%5:%6")
        .arg(f[7], f[2], f[3].rightJustified(2, u'0'), f[4].rightJustified(2, u'0'), f[5].rightJustified(2, u'0'),
             f[6].rightJustified(2, u'0'));
}

// Every journalled line has its row: the import journalled nothing the
// database did not keep.
void expectJournalledLinesStored(const Plant& plant)
{
    const QSet<QString> rows = rowKeys(plant);
    for (const QString& line : crlfLines(plant.file(kImportJournal)))
        ASSERT_TRUE(rows.contains(keyOf(line))) << "journalled without its row: " << line.toStdString();
}

// The station's database file alone on a file system of 600 KB, far too
// small for the rows of the terminal's 20,000 punches. Filled to the last
// byte, the first statement that writes ends the program, its reason on
// standard error and in the health file. With some room, the import says
// why it stopped, once, on the activity log and in the health file,
// journals nothing it could not store, and the station goes on. With room
// again every punch reaches REGTBL once.
TEST(DatabaseFaults, FullDiskUnderTheDatabaseFileIsSaidAndLosesNoPunch)
{
    ensureApp();
    Plant plant;
    const QString folder = plant.inst.inProg(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SmallDisk disk(folder, "600k");
    if (!disk.whyNot().isEmpty())
        GTEST_SKIP() << disk.whyNot().toStdString();
    plant.db = folder + QStringLiteral("/base.mdb");
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.60"))}, false);
    const QString terminalLog = plant.inst.root.path() + QStringLiteral("/terminal.txt");
    ZkSim terminal(QStringLiteral("127.0.9.60"),
                   {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                    QStringLiteral("20000"), QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--until"),
                    QStringLiteral("2024-05-03"), QStringLiteral("--write-log"), terminalLog});
    ASSERT_TRUE(terminal.ready());
    const TerminalPunches punches = terminalPunches(terminalLog);
    const QString full = QStringLiteral("Error escribiendo en la base de datos: database or disk is full (código 13)");
    const QString filler = folder + QStringLiteral("/relleno");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    {
        Station station(plant.inst, kFakeTime);
        EXPECT_EQ(station.finish(60000), std::optional<int>(1));
        const QString err = station.errors();
        EXPECT_TRUE(err.contains(QStringLiteral("Base de datos: database or disk is full (código 13)")))
            << err.toStdString();
        const QJsonObject estado = QJsonDocument::fromJson(plant.file(QStringLiteral("estado-relojes.json"))).object();
        EXPECT_EQ(estado[QLatin1String("ultimoErrorBaseDatos")].toString(),
                  QStringLiteral("Base de datos: database or disk is full (código 13)"));
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(kImportJournal)));
    }
    ASSERT_TRUE(QFile::remove(filler));
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(QStringLiteral("Reloj Planta leido: 20000,"), 120000))
            << station.errors().toStdString();
        ASSERT_TRUE(station.waitForError(full, 60000)) << station.errors().toStdString();
        QThread::msleep(3000);
        ASSERT_TRUE(station.running()) << station.errors().toStdString();
        const QString err = station.errors();
        EXPECT_EQ(err.count(full), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("revise su conexión de red"))) << err.toStdString();
        EXPECT_LT(plant.lines(kImportJournal), plant.lines(kPunchFile));
        const QJsonObject estado = QJsonDocument::fromJson(plant.file(QStringLiteral("estado-relojes.json"))).object();
        EXPECT_EQ(estado[QLatin1String("ultimoErrorBaseDatos")].toString(), full);
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    }
    expectJournalledLinesStored(plant);

    ASSERT_TRUE(disk.resize("50m"));
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(
            waitFor([&] { return lineSet(plant.file(kImportJournal)) == lineSet(plant.file(kPunchFile)); }, 120000))
            << station.errors().toStdString();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
        EXPECT_FALSE(station.errors().contains(QStringLiteral("Error escribiendo"))) << station.errors().toStdString();
        const QJsonObject estado = QJsonDocument::fromJson(plant.file(QStringLiteral("estado-relojes.json"))).object();
        EXPECT_EQ(estado[QLatin1String("ultimoErrorBaseDatos")].toString(), QString());
    }
    EXPECT_EQ(lineSet(plant.file(kPunchFile)), punches.lines);
    EXPECT_EQ(rowKeys(plant), punches.keys);
    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral("select count(*) from REGTBL")),
              QStringList{QString::number(punches.keys.size())});
}

// A database server that stops answering in the middle of an import (every
// packet dropped, as on a cut link, while the import's statement waits for
// the server): a stop request still ends the station within five seconds;
// left alone, the statement fails once the driver's time-out is over and the
// station ends with the connection message. Once the server answers again,
// every punch is in REGTBL once.
class SilentServer : public ::testing::TestWithParam<testdb::Backend> {};

TEST_P(SilentServer, StationStaysStoppableAndTakesTheLostConnectionPath)
{
    ensureApp();
    QString shared;
    testdb::requireServer(GetParam(), &shared);
    if (IsSkipped() || HasFatalFailure())
        return;
    OwnNetwork network;
    if (!network.whyNot().isEmpty())
        GTEST_SKIP() << network.whyNot().toStdString();
    ASSERT_TRUE(network.add(QStringLiteral("127.0.9.61")));
    std::unique_ptr<OwnServer> server;
    if (GetParam() == testdb::Backend::MariaDb)
        server = std::make_unique<OwnMariaDb>();
    else
        server = std::make_unique<OwnPostgreSql>();
    ASSERT_TRUE(server->ok()) << server->why().toStdString();
    Plant plant;
    ASSERT_TRUE(plant.useServer(server->odbc(), QStringLiteral("krv_e2e_silencio")));
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.61"))}, false);
    const QString terminalLog = plant.inst.root.path() + QStringLiteral("/terminal.txt");
    ZkSim terminal(QStringLiteral("127.0.9.61"),
                   {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                    QStringLiteral("20000"), QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--until"),
                    QStringLiteral("2024-05-03"), QStringLiteral("--write-log"), terminalLog});
    ASSERT_TRUE(terminal.ready());
    const TerminalPunches punches = terminalPunches(terminalLog);
    const bool maria = GetParam() == testdb::Backend::MariaDb;
    // The import's first statement waits for a lock the test holds on
    // REGTBL, and the network goes silent then, so that the station waits
    // inside the import however fast the import is. The lock goes once the
    // network is back.
    std::unique_ptr<TestDb> lock;
    const auto holdREGTBL = [&] {
        lock = std::make_unique<TestDb>(plant.db, true);
        if (maria) {
            ASSERT_TRUE(lock->exec(QStringLiteral("LOCK TABLES REGTBL WRITE"))) << lock->error().toStdString();
        } else {
            ASSERT_TRUE(lock->begin());
            ASSERT_TRUE(lock->exec(QStringLiteral("LOCK TABLE REGTBL IN ACCESS EXCLUSIVE MODE")))
                << lock->error().toStdString();
        }
    };
    const QString waiting = maria
                                ? QStringLiteral("select count(*) from information_schema.processlist where state like "
                                                 "'Waiting for table%lock'")
                                : QStringLiteral(
                                    "select count(*) from pg_stat_activity where wait_event_type = 'Lock'");
    const auto silenceInTheImport = [&](Station& station) {
        // Asked on a connection of its own: in the lock's transaction the
        // server would answer from the statistics it first saw there.
        TestDb watch(plant.db, true);
        ASSERT_TRUE(waitFor(
            [&] { return watch.rows(waiting) == QStringList{QStringLiteral("1")} || !station.running(); }, 120000))
            << station.errors().toStdString();
        ASSERT_TRUE(station.running()) << station.errors().toStdString();
        ASSERT_TRUE(station.errors().contains(QStringLiteral("Reloj Planta leido: 20000,")))
            << station.errors().toStdString();
        ASSERT_TRUE(network.cut());
    };
    // A station that ended while the network was silent leaves its sessions
    // on the server until its farewell gets through; their locks would make
    // the next station pass the terminal over as another station's.
    const QString others = maria ? QStringLiteral("select count(*) from information_schema.processlist "
                                                  "where db = database() and id <> connection_id()")
                                 : QStringLiteral("select count(*) from pg_stat_activity "
                                                  "where datname = current_database() and pid <> pg_backend_pid()");
    const auto speakAgain = [&] {
        ASSERT_TRUE(network.restore());
        lock.reset();
        TestDb watch(plant.db, true);
        ASSERT_TRUE(waitFor([&] { return watch.rows(others) == QStringList{QStringLiteral("0")}; }, 120000));
    };
    {
        ASSERT_NO_FATAL_FAILURE(holdREGTBL());
        Station station(plant.inst, kFakeTime);
        ASSERT_NO_FATAL_FAILURE(silenceInTheImport(station));
        QThread::msleep(1500);
        ASSERT_TRUE(station.running()) << station.errors().toStdString();
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(station.pid()), SIGTERM);
        EXPECT_EQ(station.finish(60000), std::optional<int>(0));
        EXPECT_LT(stopping.elapsed(), 5000) << station.errors().toStdString();
        EXPECT_TRUE(station.errors().contains(
            QStringLiteral("Base de datos: sin respuesta del servidor al terminar; la estación termina sin esperarla")))
            << station.errors().toStdString();
        ASSERT_NO_FATAL_FAILURE(speakAgain());
    }
    {
        ASSERT_NO_FATAL_FAILURE(holdREGTBL());
        Station station(plant.inst, kFakeTime);
        ASSERT_NO_FATAL_FAILURE(silenceInTheImport(station));
        QElapsedTimer silent;
        silent.start();
        EXPECT_EQ(station.finish(120000), std::optional<int>(1));
        // The driver's time-out, then the three attempts' pauses.
        EXPECT_GT(silent.elapsed(), 20000);
        EXPECT_LT(silent.elapsed(), 60000);
        const QString err = station.errors();
        EXPECT_TRUE(err.contains(
            QStringLiteral("Se ha perdido la conexión con la base de datos, revise su conexión de red. (")))
            << err.toStdString();
        ASSERT_NO_FATAL_FAILURE(speakAgain());
    }
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(
            waitFor([&] { return lineSet(plant.file(kImportJournal)) == lineSet(plant.file(kPunchFile)); }, 180000))
            << station.errors().toStdString();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    }
    EXPECT_EQ(lineSet(plant.file(kPunchFile)), punches.lines);
    EXPECT_EQ(rowKeys(plant), punches.keys);
    TestDb db(plant.db, true);
    EXPECT_EQ(db.rows(QStringLiteral("select count(*) from REGTBL")),
              QStringList{QString::number(punches.keys.size())});
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentServer, ::testing::ValuesIn(testdb::serverBackends()), testdb::backendName);

} // namespace
