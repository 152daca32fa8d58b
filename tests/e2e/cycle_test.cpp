/*
 * Runs whole reading cycles of the station against simulated terminals at a chosen date and time,
 * and compares its log, text files and database rows with exact expectations. Each test prepares a
 * plant, starts the terminals, and only then starts the station. In most tests runFirstCycle does
 * the starting and stopping and leaves the log, and the checks follow once the station has ended.
 * Runs within one test share the plant's files and rows, so later runs show what a repeated
 * reading adds. The expected texts derive by hand from the two small terminal logs, so a change to
 * a log has to be carried into them.
 */
#include <QRegularExpression>

#include "Plant.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

// MARCA decides the driver: 0 goes with the ZK terminal and 3 with the FK one. ESACDG comes back
// as the company, the last field of a punch line and CIACDG in REGTBL. The addresses have to match
// those the tests give their terminals.
const QStringList kRelojes = {
    QStringLiteral(
        "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (5, 1, 'Porteria Norte', '127.0.7.2', 0)"),
    QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (6, 2, 'Bodega', '127.0.7.3', 3)"),
};

// Employee 123 at 14:07 on 3 May 2024 twice in one minute, a punch of the
// previous month, and one with verification 101 and mode 4.
const QByteArray kZkLog = "123,2024-05-03 14:07:31,1,0,0\n"
                          "123,2024-05-03 14:07:50,1,0,0\n"
                          "7,2024-04-30 23:59:00,15,1,3\n"
                          "88,2024-05-03 09:00:00,101,4,0\n";
// Verification 24 (used as 23) and entry/exit 14 (used as 1).
const QByteArray kFkLog = "456,2024-05-02 08:01:10,24,14\n";

// Minute, employee padded to 14 digits, entry/exit, verification, and the name cut to ten
// characters. The two punches of 123 at 14:07 give one line, hence 4 read and 3 new. Mode 4 of
// employee 88 is written as 1 here, while the punch file and the export keep the 4.
const QByteArray kJournalNorte = "2405031407 00000000000123 0 1 Porteria N\r\n"
                                 "2404302359 00000000000007 1 15 Porteria N\r\n"
                                 "2405030900 00000000000088 1 101 Porteria N\r\n";
// A name shorter than ten characters is not padded.
const QByteArray kJournalBodega = "2405020801 00000000000456 1 23 Bodega\r\n";
// The full clock name and the serial lead each line, and numbers carry no leading zeros. After the
// employee come verification, mode, the log's last value and the company: employee 7 ends in
// 15,1,3 and company 1. Lines follow the order in which the clocks are read.
const QByteArray kPunches = "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1\r\n"
                            "Porteria Norte,X100,2024,4,30,23,59,7,15,1,3,1\r\n"
                            "Porteria Norte,X100,2024,5,3,9,0,88,101,4,0,1\r\n"
                            "Bodega,6571482520,2024,5,2,8,1,456,23,1,0,2\r\n";
// The clock ID takes two digits and the employee five. Mode 0 becomes E and mode 1 becomes S,
// while mode 4 has no letter and stays a digit.
const QByteArray kExport = "05,2405031407,00123,E,Porteria N\r\n"
                           "05,2404302359,00007,S,Porteria N\r\n"
                           "05,2405030900,00088,4,Porteria N\r\n"
                           "06,2405020801,00456,S,Bodega\r\n";

// The REGTBL rows for kPunches, in the same order and with the columns of kRegtblQuery. `moment`
// is the station's time when it stored them, as yyMMddHHmm, so it tells which run inserted a row.
// ORIREG holds the mode: 0, 1, 4 and 1.
QStringList regtbl(const char* moment)
{
    const QString m = QString::fromLatin1(moment);
    return {
        QStringLiteral("-1|2024/05/03|14:07|1|123|0|Porteria N|N|S|%1|App|0|NULL").arg(m),
        QStringLiteral("-1|2024/04/30|23:59|1|7|0|Porteria N|N|S|%1|App|1|NULL").arg(m),
        QStringLiteral("-1|2024/05/03|09:00|1|88|0|Porteria N|N|S|%1|App|4|NULL").arg(m),
        QStringLiteral("-1|2024/05/02|08:01|2|456|0|Bodega|N|S|%1|App|1|NULL").arg(m),
    };
}

// The summaries a cycle logs once it has read each terminal.
const QString kBodegaRead = QStringLiteral("Reloj Bodega leido:");
// Carries the counts, unlike kBodegaRead, which stops before them so that it matches both a first
// reading and a repeated one.
const QString kNorteRead = QStringLiteral("Reloj Porteria Norte leido: 4, nuevos: 3");

// Ordering by rowid checks the order of insertion too. It works on the SQLite file only; the
// server test has its own query.
const QString kRegtblQuery = QStringLiteral(
    "select KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG, SYNC "
    "from REGTBL order by rowid");

// gtest builds a new fixture for each test, so no files, rows or terminal pass from one test to
// the next.
class Cycles : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, so ensureApp has been called by the time the
    // Plant member is built.
    static void SetUpTestSuite() { ensureApp(); }

    // The ZK terminal of kZkLog, serial X100, on `address`; true when it is ready.
    bool startZk(const QString& address)
    {
        // The log has to be on disk before the simulator starts, since it gets only the path.
        const QString logFile = plant.inst.root.path() + QStringLiteral("/zk.txt");
        writeBytes(logFile, kZkLog);
        zk = std::make_unique<ZkSim>(
            address, QStringList{QStringLiteral("--serial"), QStringLiteral("X100"), QStringLiteral("--log"), logFile});
        return zk->ready();
    }

    // Runs the station at `fakeTime` until it has logged `summary` and its first
    // cycle has imported `importLines` lines of `month`, then stops it; its
    // standard error is left in `log`.
    void runFirstCycle(const char* fakeTime, const QString& summary, const QString& month, int importLines)
    {
        Station station(plant.inst, QString::fromLatin1(fakeTime), fkEnv);
        const QString journal = QStringLiteral("Marcaciones/%1 loglocal.txt").arg(month);
        // These are EXPECTs and not ASSERTs, so that after a missed wait the station is still
        // stopped and its log kept for the caller's checks.
        EXPECT_TRUE(station.waitForError(summary, 60000)) << station.errors().toStdString();
        // The summary comes before the import, so stopping there could cut the import short. When
        // the month's file already has its lines from an earlier run, this wait ends at once.
        EXPECT_TRUE(waitFor([&] { return plant.lines(journal) >= importLines; }, 30000))
            << station.errors().toStdString();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
        // Taken after the exit, so it also holds what the station wrote while stopping.
        log = station.errors();
    }

    Plant plant;
    std::unique_ptr<ZkSim> zk; // after the plant, whose folder holds its log
    // Stays as constructed in tests without an FK terminal; it must be set before runFirstCycle,
    // which hands it to the station at its start.
    QProcessEnvironment fkEnv;
    // Holds the latest run only; each runFirstCycle replaces it.
    QString log;
};

TEST_F(Cycles, ReadsBothDriversIntoFilesAndTheDatabase)
{
    plant.prepare(kRelojes);
    fkEnv = plant.fkTerminal(QStringLiteral("127.0.7.3"), kFkLog);
    ASSERT_TRUE(startZk(QStringLiteral("127.0.7.2")));

    // First reading in May 2024.
    runFirstCycle("2024-05-03 14:10:00", kBodegaRead, QStringLiteral("2405"), 4);
    // Every activity-log line reaches standard error with its date and time.
    EXPECT_TRUE(log.contains(QStringLiteral("2024-05-03 14:10:00 Leyendo relojes: 2\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Porteria Norte leido: 4, nuevos: 3"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Bodega leido: 1, nuevos: 1"))) << log.toStdString();
    // The file's month is that of the reading, not of the punch: the punch of 30 April is in the
    // 2405 files.
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 Porteria Norte.txt")), kJournalNorte);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 Bodega.txt")), kJournalBodega);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 loglocal.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("export/24MAY.TXT")), kExport);
    {
        // The block ends this database object before the next station starts.
        TestDb db(plant.db);
        EXPECT_EQ(db.rows(kRegtblQuery), regtbl("2405031410"));
        EXPECT_EQ(db.rows(QStringLiteral("select ID, LECTURA, UFECHA from RELOJES order by ID")),
                  (QStringList{QStringLiteral("5|1|2405031410"), QStringLiteral("6|1|2405031410")}));
    }

    // A second reading in the same month appends nothing anywhere.
    runFirstCycle("2024-05-03 14:20:00", kBodegaRead, QStringLiteral("2405"), 4);
    // New is counted against the clock's journal of the current month, which already holds the
    // three lines.
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Porteria Norte leido: 4, nuevos: 0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Bodega leido: 1, nuevos: 0"))) << log.toStdString();
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 Porteria Norte.txt")), kJournalNorte);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 loglocal.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("export/24MAY.TXT")), kExport);

    // The first reading of June journals every record again; the import adds no row twice.
    runFirstCycle("2024-06-01 08:00:00", kBodegaRead, QStringLiteral("2406"), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Porteria Norte leido: 4, nuevos: 3"))) << log.toStdString();
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2406 Porteria Norte.txt")), kJournalNorte);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2406.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2406 loglocal.txt")), kPunches);
    EXPECT_EQ(plant.file(QStringLiteral("export/24JUN.TXT")), kExport);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")), kPunches);
    TestDb db(plant.db);
    // The audit time is still that of the May run, so the June import neither added nor rewrote a
    // row.
    EXPECT_EQ(db.rows(kRegtblQuery), regtbl("2405031410"));
}

// The table still holds both clocks, with company 1 for Porteria Norte, so the address, the
// company and the missing Bodega show that the file was used instead.
TEST_F(Cycles, ClockListFileReplacesTheTable)
{
    plant.prepare(kRelojes, false);
    // The fields are ID, company, name and address. The second line has no numeric ID, and must be
    // skipped with a message without stopping the first.
    writeBytes(plant.inst.inProg(QStringLiteral("relojes.txt")),
               "5,3,Porteria Norte,127.0.7.12,\r\nmal,1,Otro,127.0.7.13,\r\n");
    ASSERT_TRUE(startZk(QStringLiteral("127.0.7.12")));

    // Three lines are enough here: the four ZK records less the repeated minute, with no second
    // clock.
    runFirstCycle("2024-05-03 14:10:00", kNorteRead, QStringLiteral("2405"), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("Leyendo relojes")));
    EXPECT_FALSE(log.contains(QStringLiteral("Bodega")));
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj omitido, datos no válidos: mal,1,Otro,127.0.7.13,")));
    // Company 3 from the file's second field, in the punch line and in REGTBL.
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")),
              QByteArray("Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,3\r\n"
                         "Porteria Norte,X100,2024,4,30,23,59,7,15,1,3,3\r\n"
                         "Porteria Norte,X100,2024,5,3,9,0,88,101,4,0,3\r\n"));
    EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("export/24MAY.TXT"))));
    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral("select EMPCDG, CIACDG from REGTBL order by rowid")),
              (QStringList{QStringLiteral("123|3"), QStringLiteral("7|3"), QStringLiteral("88|3")}));
}

} // namespace

namespace {

// The same cycle on each database server the station runs on, with a clock
// whose name is not plain ASCII: the server keeps it in UTF-8, the files in
// Windows-1252.
class ServerCycles : public Cycles, public ::testing::WithParamInterface<testdb::Backend> {};

TEST_P(ServerCycles, ReadsATerminalIntoTheServerOnce)
{
    QString odbc;
    testdb::requireServer(GetParam(), &odbc);
    // A skip or fatal failure inside requireServer returns only from that function, so the test
    // has to leave by itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    // The server must be chosen before prepare, which puts the clock into the plant's database.
    ASSERT_TRUE(plant.useServer(odbc, QStringLiteral("krv_e2e_cycle")));
    // One terminal address per server, as the cases may run side by side.
    const QString address = GetParam() == testdb::Backend::MariaDb ? QStringLiteral("127.0.7.22")
                                                                   : QStringLiteral("127.0.7.23");
    plant.prepare({QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) "
                                  "values (5, 1, 'Porter\u00eda \u00d1and\u00fa', '%1', 0)")
                       .arg(address)});
    ASSERT_TRUE(startZk(address));

    // Bytes ed, d1 and fa are the accented letters in Windows-1252. The literals are split because
    // a hex escape takes in every hex digit after it: unsplit, the "a" following \xed would become
    // part of the escape.
    const QByteArray punches = "Porter\xed"
                               "a \xd1"
                               "and\xfa,X100,2024,5,3,14,7,123,1,0,0,1\r\n"
                               "Porter\xed"
                               "a \xd1"
                               "and\xfa,X100,2024,4,30,23,59,7,15,1,3,1\r\n"
                               "Porter\xed"
                               "a \xd1"
                               "and\xfa,X100,2024,5,3,9,0,88,101,4,0,1\r\n";
    // The ten-character cut counts characters, not UTF-8 bytes: the name ends after its ninth and
    // tenth, the space and \xd1, though in UTF-8 those ten take twelve bytes.
    const QByteArray journal = "2405031407 00000000000123 0 1 Porter\xed"
                               "a \xd1\r\n"
                               "2404302359 00000000000007 1 15 Porter\xed"
                               "a \xd1\r\n"
                               "2405030900 00000000000088 1 101 Porter\xed"
                               "a \xd1\r\n";
    const QString clockJournal = QStringLiteral("Marcaciones/2405 Porter\u00eda \u00d1and\u00fa.txt");
    // Servers have no rowid, so the rows are sorted by date and time; as year-first, zero-padded
    // text these sort chronologically.
    const QString query = QStringLiteral("select KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, "
                                         "REGAUTO, HRAAUD, USRAUD, ORIREG, SYNC from REGTBL order by FCHREG, HRAREG");
    const QStringList rows{
        QStringLiteral("-1|2024/04/30|23:59|1|7|0|Porter\u00eda \u00d1|N|S|2405031410|App|1|NULL"),
        QStringLiteral("-1|2024/05/03|09:00|1|88|0|Porter\u00eda \u00d1|N|S|2405031410|App|4|NULL"),
        QStringLiteral("-1|2024/05/03|14:07|1|123|0|Porter\u00eda \u00d1|N|S|2405031410|App|0|NULL"),
    };
    // The count is left off so that each run can add its own digit, 3 and then 0.
    const QString summary = QStringLiteral("Reloj Porter\u00eda \u00d1and\u00fa leido: 4, nuevos: ");

    runFirstCycle("2024-05-03 14:10:00", summary + QLatin1Char('3'), QStringLiteral("2405"), 3);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")), punches);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405 loglocal.txt")), punches);
    EXPECT_EQ(plant.file(clockJournal), journal);
    {
        TestDb db(plant.db, true);
        EXPECT_EQ(db.rows(query), rows);
        EXPECT_EQ(db.rows(QStringLiteral("select ID, LECTURA, UFECHA from RELOJES")),
                  QStringList{QStringLiteral("5|1|2405031410")});
    }

    // A second run reads the terminal again and, with the import journal gone,
    // offers every punch to the database again: the server holds each once.
    QFile::remove(plant.inst.inProg(QStringLiteral("Marcaciones/2405 loglocal.txt")));
    runFirstCycle("2024-05-03 14:20:00", summary + QLatin1Char('0'), QStringLiteral("2405"), 3);
    EXPECT_EQ(plant.file(QStringLiteral("Marcaciones/2405.txt")), punches);
    EXPECT_EQ(plant.file(clockJournal), journal);
    TestDb db(plant.db, true);
    // The rows keep 14:10 as their audit time although the second run was at 14:20, so the stored
    // ones were left alone.
    EXPECT_EQ(db.rows(query), rows);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCycles, ::testing::ValuesIn(testdb::serverBackends()), testdb::backendName);

} // namespace

namespace {

// A terminal that fails part-way is logged with its summary, and the cycle
// goes on with the next terminal.
TEST_F(Cycles, FaultyTerminalDoesNotStopTheCycle)
{
    const struct {
        const char* address;
        const char* fault;
    } faults[] = {
        {"127.0.7.31", "--close-after"}, {"127.0.7.32", "--malformed-after"}, {"127.0.7.33", "--stall-after"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        // A new plant for each fault, in place of the fixture's, keeps journals of the previous
        // round from lowering the 120 new punches expected of Sana.
        Plant p;
        p.prepare({QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Falla', '%1', 0)")
                       .arg(QString::fromLatin1(f.address)),
                   QStringLiteral(
                       "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Sana', '127.0.7.30', 0)")},
                  false);
        ZkSim faulty(QString::fromLatin1(f.address),
                     {QStringLiteral("--generate"), QStringLiteral("500"), QStringLiteral("--until"),
                      QStringLiteral("2024-05-03"), QString::fromLatin1(f.fault), QStringLiteral("1")});
        ZkSim healthy(QStringLiteral("127.0.7.30"), {QStringLiteral("--generate"), QStringLiteral("120"),
                                                     QStringLiteral("--until"), QStringLiteral("2024-05-03")});
        ASSERT_TRUE(faulty.ready() && healthy.ready());

        Station station(p.inst, QStringLiteral("2024-05-03 14:10:00"));
        EXPECT_TRUE(station.waitForError(QStringLiteral("Reloj Sana leido: 120, nuevos: 120"), 90000))
            << station.errors().toStdString();
        const QString errors = station.errors();
        const qsizetype falla = errors.indexOf(QStringLiteral("Conectando con reloj: Falla"));
        // Either form of summary will do, since how much was read before the fault is not fixed.
        const qsizetype resumen = errors.indexOf(
            QRegularExpression(QStringLiteral("Reloj Falla (leido: \\d+, nuevos: \\d+|desconectado!)")));
        const qsizetype sana = errors.indexOf(QStringLiteral("Conectando con reloj: Sana"));
        // indexOf gives -1 for a missing text, so the chain also proves that all three were found:
        // a missing summary fails resumen > falla.
        EXPECT_TRUE(falla >= 0 && resumen > falla && sana > resumen) << errors.toStdString();
        EXPECT_TRUE(station.running());
    }
}

} // namespace
