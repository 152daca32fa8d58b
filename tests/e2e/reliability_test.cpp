#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include "OwnServer.h"
#include "Plant.h"
#include "SmallDisk.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

// The RELOJES row of the terminal "Planta" at `address`; each test has an address of its own.
QString relojPlanta(const QString& address)
{
    return QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '%1', 0)")
        .arg(address);
}
const QString kFakeTime = QStringLiteral("2024-05-03 14:10:00");
const QString kPunchFile = QStringLiteral("Marcaciones/2405.txt");
const QString kClockJournal = QStringLiteral("Marcaciones/2405 Planta.txt");
const QString kImportJournal = QStringLiteral("Marcaciones/2405 loglocal.txt");
const QString kExportFile = QStringLiteral("export/24MAY.TXT");

QStringList crlfLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QSet<QString> lineSet(const QByteArray& bytes)
{
    const QStringList lines = crlfLines(bytes);
    return QSet<QString>(lines.begin(), lines.end());
}

// A ZK terminal "Planta" with `records` generated punches, and what it holds
// as the station's punch and export lines and as employee/date/minute keys.
struct Terminal {
    Terminal(Plant& plant, const QString& address, int count)
        : records(count), logFile(plant.inst.root.path() + QStringLiteral("/terminal.txt")),
          sim(address,
              {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"), QString::number(count),
               QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--until"), QStringLiteral("2024-05-03"),
               QStringLiteral("--write-log"), logFile})
    {
        for (const QString& rec : crlfLines(readBytes(logFile).replace("\r\n", "\n").replace('\n', "\r\n"))) {
            const QStringList f = rec.split(QLatin1Char(','));
            if (f.size() != 5)
                continue;
            const QDateTime t = QDateTime::fromString(f[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            punches << QStringLiteral("Planta,R1,%1,%2,%3,%4,%5,%6,%7,%8,%9,1")
                           .arg(t.date().year())
                           .arg(t.date().month())
                           .arg(t.date().day())
                           .arg(t.time().hour())
                           .arg(t.time().minute())
                           .arg(f[0], f[2], f[3], f[4]);
            const QString mode = f[3] == QLatin1String("0")   ? QStringLiteral("E")
                                 : f[3] == QLatin1String("1") ? QStringLiteral("S")
                                                              : f[3];
            exported << QStringLiteral("01,%1,%2,%3,Planta")
                            .arg(t.toString(QStringLiteral("yyMMddHHmm")), f[0].rightJustified(5, QLatin1Char('0')),
                                 mode);
            keys << f[0] + t.toString(QStringLiteral("|yyyy/MM/dd|HH:mm"));
        }
    }
    bool ready() const { return sim.ready() && punches.size() > 1000; }

    int records;
    QString logFile;
    ZkSim sim;
    QSet<QString> punches;
    QSet<QString> exported;
    QSet<QString> keys;
};

// No torn or foreign line in the punch file and the clock journal.
void expectWholeLines(const Plant& plant, const Terminal& terminal)
{
    const QRegularExpression punchLine(QStringLiteral("^Planta,R1,(\\d+,){9}1$"));
    const QRegularExpression journalLine(QStringLiteral("^\\d{10} \\d{14} \\d+ \\d+ Planta$"));
    const QByteArray punches = plant.file(kPunchFile);
    for (const QString& line : crlfLines(punches))
        ASSERT_TRUE(punchLine.match(line).hasMatch() && terminal.punches.contains(line))
            << "torn or foreign line: " << line.toStdString();
    EXPECT_TRUE(punches.isEmpty() || punches.endsWith("\r\n"));
    for (const QString& line : crlfLines(plant.file(kClockJournal)))
        ASSERT_TRUE(journalLine.match(line).hasMatch()) << "torn journal line: " << line.toStdString();
}

// Runs the station until the terminal's whole log is read and imported, then stops it.
void runToTheEnd(Plant& plant, const Terminal& terminal)
{
    Station last(plant.inst, kFakeTime);
    ASSERT_TRUE(last.waitForError(QStringLiteral("Reloj Planta leido: %1,").arg(terminal.records), 120000))
        << last.errors().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return lineSet(plant.file(kImportJournal)) == lineSet(plant.file(kPunchFile)); }, 120000));
    last.terminate();
    EXPECT_EQ(last.finish(10000), std::optional<int>(0));
}

// Every punch of the terminal exactly once in the punch file, the journal,
// the export file (when `exported`) and REGTBL, and no torn line anywhere.
void expectEveryPunchOnce(const Plant& plant, const Terminal& terminal, bool exported)
{
    expectWholeLines(plant, terminal);
    const QStringList punches = crlfLines(plant.file(kPunchFile));
    EXPECT_EQ(QSet<QString>(punches.begin(), punches.end()), terminal.punches);
    EXPECT_EQ(punches.size(), terminal.punches.size()) << "a punch line written twice";
    const QStringList journal = crlfLines(plant.file(kClockJournal));
    EXPECT_EQ(journal.size(), terminal.punches.size());
    EXPECT_EQ(QSet<QString>(journal.begin(), journal.end()).size(), journal.size());
    if (exported) {
        const QStringList lines = crlfLines(plant.file(kExportFile));
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), terminal.exported);
        EXPECT_EQ(lines.size(), terminal.punches.size()) << "an export line written twice";
    }

    TestDb db(plant.db, plant.odbc);
    EXPECT_EQ(db.rows(QStringLiteral(
                  "select EMPCDG, FCHREG, HRAREG from REGTBL group by EMPCDG, FCHREG, HRAREG having count(*) > 1")),
              QStringList());
    const QStringList rows = db.rows(
        plant.odbc ? QStringLiteral("select CONCAT(EMPCDG, '|', FCHREG, '|', HRAREG) from REGTBL")
                   : QStringLiteral("select EMPCDG || '|' || FCHREG || '|' || HRAREG from REGTBL"));
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), terminal.keys);
}

TEST(Reliability, KilledCyclesLoseNoPunchAndDuplicateNoRow)
{
    ensureApp();
    Plant plant;
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.42"))}, false);
    Terminal terminal(plant, QStringLiteral("127.0.9.42"), 3000);
    ASSERT_TRUE(terminal.ready());

    // Kills spread over connection, download, file appends and the import.
    for (int ms : {300, 1050, 1150, 1250, 1350, 1500, 1650, 1800, 2000, 2200, 2500, 2900, 3400}) {
        Station station(plant.inst, kFakeTime);
        QThread::msleep(ms);
        station.kill();
    }
    runToTheEnd(plant, terminal);
    expectEveryPunchOnce(plant, terminal, false);
}

// The database server is killed while the station imports, and started
// again later. The station ends with the connection message, whose number is
// the driver's code of the loss, and says on standard error what the driver
// said; a start while the server is down ends at the connection. Stations are
// also killed while the server is down (in the pauses between attempts) and
// while it is up. Once the server is back, every punch is in REGTBL once: a
// punch whose statement found the server gone was not journalled as imported.
TEST(Reliability, ServerKilledDuringImportsLosesNoPunch)
{
    ensureApp();
    QString shared;
    testdb::requireServer(testdb::Backend::MariaDb, &shared);
    if (IsSkipped() || HasFatalFailure())
        return;
    OwnMariaDb server;
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    Plant plant;
    ASSERT_TRUE(plant.useServer(server.odbc(), QStringLiteral("krv_e2e_caida")));
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.46"))}, false);
    Terminal terminal(plant, QStringLiteral("127.0.9.46"), 20000);
    ASSERT_TRUE(terminal.ready());
    const QString read = QStringLiteral("Reloj Planta leido: 20000,");
    const QString password = QRegularExpression(QStringLiteral("PWD=([^;]*)")).match(server.odbc()).captured(1);
    ASSERT_FALSE(password.isEmpty());

    {
        // The import's first statement waits for a lock the test holds on
        // REGTBL, so that the server goes while the import runs, however
        // fast the import is.
        TestDb lock(plant.db, true);
        ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLES REGTBL WRITE"))) << lock.error().toStdString();
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(read, 120000)) << station.errors().toStdString();
        ASSERT_TRUE(waitFor(
            [&] {
                return lock.rows(QStringLiteral("select count(*) from information_schema.processlist where state like "
                                                "'Waiting for table%lock'"))
                       == QStringList{QStringLiteral("1")};
            },
            60000))
            << station.errors().toStdString();
        server.kill();
        EXPECT_EQ(station.finish(60000), std::optional<int>(1));
        const QString err = station.errors();
        EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral(
            "Se ha perdido la conexión con la base de datos, revise su conexión de red. \\((2006|2013)\\)"))))
            << err.toStdString();
        EXPECT_TRUE(err.contains(
            QRegularExpression(QStringLiteral("^Base de datos: .*(gone away|Lost connection).*SQLSTATE 08"),
                               QRegularExpression::MultilineOption)))
            << err.toStdString();
        EXPECT_FALSE(err.contains(password));
        EXPECT_LT(plant.lines(kImportJournal), plant.lines(kPunchFile)) << "the import was over before the server went";
    }
    {
        Station station(plant.inst, kFakeTime);
        EXPECT_EQ(station.finish(60000), std::optional<int>(1));
        EXPECT_TRUE(station.errors().contains(QStringLiteral("No es posible conectar con la base de datos!")));
        EXPECT_FALSE(station.errors().contains(password));
    }
    for (int ms : {400, 900}) {
        ASSERT_TRUE(server.start());
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(read, 120000)) << station.errors().toStdString();
        QThread::msleep(ms);
        server.kill();
        QThread::msleep(1500);
        ASSERT_TRUE(station.running());
        station.kill();
    }
    ASSERT_TRUE(server.start());
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(read, 120000)) << station.errors().toStdString();
        QThread::msleep(700);
        station.kill();
    }
    runToTheEnd(plant, terminal);
    expectEveryPunchOnce(plant, terminal, false);
}

// A punch that the database refuses for good (here a trigger) ends the
// program on each start until it has ended three starts in a row; the fourth
// start sets it aside with an activity-log line and imports every other punch,
// once each. The message of each end carries the driver's code (SQLite's
// extended code of a trigger's refusal), and standard error its words.
TEST(Reliability, PunchRefusedOnThreeStartsIsSetAside)
{
    ensureApp();
    Plant plant;
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.47"))}, false);
    Terminal terminal(plant, QStringLiteral("127.0.9.47"), 1500);
    ASSERT_TRUE(terminal.ready());
    // The refused punch: the one whose employee/date/minute key sorts first.
    QStringList keys(terminal.keys.begin(), terminal.keys.end());
    keys.sort();
    const QStringList key = keys.first().split(QLatin1Char('|'));
    QString refusedLine;
    for (const QString& line : terminal.punches) {
        const QStringList f = line.split(QLatin1Char(','));
        if (f[7] == key[0]
            && QStringLiteral("%1/%2/%3").arg(f[2], f[3].rightJustified(2, u'0'), f[4].rightJustified(2, u'0'))
                   == key[1]
            && QStringLiteral("%1:%2").arg(f[5].rightJustified(2, u'0'), f[6].rightJustified(2, u'0')) == key[2])
            refusedLine = line; // of several punches in that minute, any may come first
    }
    {
        TestDb db(plant.db);
        ASSERT_TRUE(db.exec(
            QStringLiteral("CREATE TRIGGER falla BEFORE INSERT ON REGTBL WHEN NEW.EMPCDG = %1 AND "
                           "NEW.FCHREG = '%2' AND NEW.HRAREG = '%3' BEGIN SELECT RAISE(ABORT, 'punch refused'); END")
                .arg(key[0], key[1], key[2])))
            << db.error().toStdString();
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        Station station(plant.inst, kFakeTime);
        EXPECT_EQ(station.finish(120000), std::optional<int>(1));
        const QString err = station.errors();
        EXPECT_TRUE(err.contains(
            QStringLiteral("Se ha perdido la conexión con la base de datos, revise su conexión de red. (1811)")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Base de datos: punch refused"))
                    && err.contains(QStringLiteral("(código 1811)")))
            << err.toStdString();
        EXPECT_EQ(crlfLines(plant.file(QStringLiteral("Marcaciones/2405 logrechazos.txt"))).size(), start);
    }
    const QStringList refused = crlfLines(plant.file(QStringLiteral("Marcaciones/2405 logrechazos.txt")));
    ASSERT_EQ(refused.size(), 3);
    EXPECT_EQ(QSet<QString>(refused.begin(), refused.end()).size(), 1);
    EXPECT_TRUE(terminal.punches.contains(refused.first()));

    Station station(plant.inst, kFakeTime);
    ASSERT_TRUE(station.waitForError(
        QStringLiteral("Marcacion apartada, la base de datos la rechazo 3 veces: ") + refused.first(), 120000))
        << station.errors().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return lineSet(plant.file(kImportJournal)) == lineSet(plant.file(kPunchFile)); }, 120000));
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    EXPECT_EQ(station.errors().count(QStringLiteral("Marcacion apartada")), 1);

    TestDb db(plant.db);
    const QStringList rows = db.rows(QStringLiteral("select EMPCDG || '|' || FCHREG || '|' || HRAREG from REGTBL"));
    EXPECT_EQ(rows.size(), terminal.keys.size() - 1);
    QSet<QString> expected = terminal.keys;
    expected.remove(keys.first());
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), expected);
}

// A clock journal that cannot be written (here a folder in its place) stops
// the download after the first block reached the punch and export files; once
// it can be written, the next cycle journals those punches without writing
// their lines again.
TEST(Reliability, JournalThatCannotBeWrittenRepeatsNoLine)
{
    ensureApp();
    Plant plant;
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.45"))});
    Terminal terminal(plant, QStringLiteral("127.0.9.45"), 3000);
    ASSERT_TRUE(terminal.ready());
    ASSERT_TRUE(QDir().mkpath(plant.inst.inProg(kClockJournal)));
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(QStringLiteral("Reloj Planta leido: 100, nuevos: 0"), 60000))
            << station.errors().toStdString();
        EXPECT_TRUE(station.errors().contains(QStringLiteral("Error escribiendo ") + plant.inst.inProg(kClockJournal)
                                              + QStringLiteral(": es una carpeta")));
        EXPECT_EQ(plant.lines(kPunchFile), 100);
        EXPECT_EQ(plant.lines(kExportFile), 100);
        station.kill();
    }
    ASSERT_TRUE(QDir().rmdir(plant.inst.inProg(kClockJournal)));
    runToTheEnd(plant, terminal);
    expectEveryPunchOnce(plant, terminal, true);
}

// The export line of a punch line of "Planta" (clock id 1).
QString exportLineOf(const QString& punchLine)
{
    const QStringList f = punchLine.split(QLatin1Char(','));
    const QDateTime t(QDate(f[2].toInt(), f[3].toInt(), f[4].toInt()), QTime(f[5].toInt(), f[6].toInt()));
    const QString mode = f[9] == QLatin1String("0")   ? QStringLiteral("E")
                         : f[9] == QLatin1String("1") ? QStringLiteral("S")
                                                      : f[9];
    return QStringLiteral("01,%1,%2,%3,Planta")
        .arg(t.toString(QStringLiteral("yyMMddHHmm")), f[7].rightJustified(5, u'0'), mode);
}

// The export folder on a file system of 40 KB, too small for the export
// lines of the terminal's 3000 punches: the export file holding back
// nothing, every punch reaches the punch file, the journal and REGTBL, and
// the export lines it cannot take wait in order, through a kill, in the
// station's pending file. Once the export file has room the next cycle
// writes them, every export line once, in the order of the punch file.
TEST(FullDisk, ExportThatHasNoRoomHoldsBackNoPunchAndGetsEveryLineLater)
{
    ensureApp();
    Plant plant;
    ASSERT_TRUE(QDir().mkpath(plant.inst.inProg(QStringLiteral("export"))));
    SmallDisk disk{plant.inst.inProg(QStringLiteral("export")), "40k"};
    if (!disk.whyNot().isEmpty())
        GTEST_SKIP() << disk.whyNot().toStdString();
    plant.prepare({relojPlanta(QStringLiteral("127.0.9.48"))});
    Terminal terminal(plant, QStringLiteral("127.0.9.48"), 3000);
    ASSERT_TRUE(terminal.ready());
    const QString pending = QStringLiteral("Marcaciones/exportacion pendiente.txt");
    const auto inPunchFileOrder = [&] {
        QStringList lines;
        for (const QString& line : crlfLines(plant.file(kPunchFile)))
            lines << exportLineOf(line);
        return lines;
    };
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(
            QStringLiteral("Reloj Planta leido: 3000, nuevos: %1").arg(terminal.punches.size()), 60000))
            << station.errors().toStdString();
        ASSERT_TRUE(
            waitFor([&] { return lineSet(plant.file(kImportJournal)) == lineSet(plant.file(kPunchFile)); }, 120000));
        EXPECT_EQ(station.errors().count(
                      QStringLiteral("Error escribiendo ") + plant.inst.inProg(kExportFile)
                      + QStringLiteral(": no queda espacio en el disco; las lineas de exportacion esperan en ")
                      + plant.inst.inProg(pending)),
                  1)
            << station.errors().toStdString();
        station.kill();
    }
    const QStringList exported = crlfLines(plant.file(kExportFile));
    EXPECT_GT(exported.size(), 0);
    EXPECT_EQ(exported + crlfLines(plant.file(pending)), inPunchFileOrder());
    EXPECT_TRUE(plant.file(pending).endsWith("\r\n"));

    ASSERT_TRUE(disk.resize("20m"));
    {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(station.waitForError(QStringLiteral("Reloj Planta leido: 3000, nuevos: 0"), 60000))
            << station.errors().toStdString();
        EXPECT_TRUE(station.errors().contains(QStringLiteral("Lineas de exportacion pendientes escritas en ")
                                              + plant.inst.inProg(kExportFile)
                                              + QStringLiteral(": %1").arg(terminal.punches.size() - exported.size())))
            << station.errors().toStdString();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    }
    EXPECT_EQ(crlfLines(plant.file(kExportFile)), inPunchFileOrder());
    EXPECT_EQ(plant.file(pending), QByteArray());
    expectEveryPunchOnce(plant, terminal, true);
}

// The station's Marcaciones folder on a file system of 300 KB, far too small
// for the terminal's 20,000 new punches (at `address`), and the export file
// outside it.
struct FullDisk {
    explicit FullDisk(const QString& at) : address(at) { ensureApp(); }
    // The database and the settings, once the small disk is there.
    void prepare()
    {
        if (!disk.whyNot().isEmpty())
            return;
        plant.prepare({relojPlanta(address)});
        ASSERT_TRUE(terminal.ready());
    }
    QString address;
    Plant plant;
    SmallDisk disk{plant.inst.inProg(QStringLiteral("Marcaciones")), "300k"};
    Terminal terminal{plant, address, 20000};
};

// The download stops at the block the disk could not take and says so; its
// summary counts what was stored, and no line is torn. With room again the
// next cycle stores every missing punch once.
TEST(FullDisk, DownloadSaysWhyItStoppedAndTheNextCycleStoresTheRestOnce)
{
    FullDisk f(QStringLiteral("127.0.9.43"));
    if (!f.disk.whyNot().isEmpty())
        GTEST_SKIP() << f.disk.whyNot().toStdString();
    ASSERT_NO_FATAL_FAILURE(f.prepare());
    Plant& plant = f.plant;
    const Terminal& terminal = f.terminal;
    {
        Station station(plant.inst, kFakeTime);
        const QRegularExpression summary(QStringLiteral("Reloj Planta leido: (\\d+), nuevos: (\\d+)"));
        ASSERT_TRUE(waitFor([&] { return summary.match(station.errors()).hasMatch() || !station.running(); }, 60000));
        const QRegularExpressionMatch read = summary.match(station.errors());
        const int stored = read.captured(2).toInt();
        // What the download logged (the import that follows has its own line).
        const QString log = station.errors().left(read.capturedEnd());
        EXPECT_EQ(log.count(QStringLiteral("Error escribiendo ")), 1) << log.toStdString();
        const QString full = QStringLiteral(": no queda espacio en el disco");
        EXPECT_TRUE(log.contains(QStringLiteral("Error escribiendo ") + plant.inst.inProg(kPunchFile) + full)
                    || log.contains(QStringLiteral("Error escribiendo ") + plant.inst.inProg(kClockJournal) + full))
            << log.toStdString();
        EXPECT_GT(stored, 0);
        EXPECT_LT(stored, terminal.punches.size());
        EXPECT_EQ(plant.lines(kClockJournal), stored);
        // Lines of the block whose journal could not be written may be there; nothing else.
        EXPECT_GE(plant.lines(kPunchFile), stored);
        EXPECT_LE(plant.lines(kPunchFile), stored + 100);
        station.kill();
    }
    expectWholeLines(plant, terminal);

    ASSERT_TRUE(f.disk.resize("20m"));
    runToTheEnd(plant, terminal);
    expectEveryPunchOnce(plant, terminal, true);
}

// Stations killed while the disk is full, at any point of their cycle, lose
// and repeat nothing once there is room again.
TEST(FullDisk, KilledWhileTheDiskIsFullLoseNoPunchAndRepeatNone)
{
    FullDisk f(QStringLiteral("127.0.9.44"));
    if (!f.disk.whyNot().isEmpty())
        GTEST_SKIP() << f.disk.whyNot().toStdString();
    ASSERT_NO_FATAL_FAILURE(f.prepare());
    Plant& plant = f.plant;
    const Terminal& terminal = f.terminal;
    // The whole cycle takes a few tens of milliseconds once the disk is full:
    // the kills are timed from the start of the download, at first while
    // the disk fills, then against a full disk, and once in the import.
    const QString connecting = QStringLiteral("Conectando con reloj: Planta");
    const QString importFull = QStringLiteral("loglocal.txt: no queda espacio en el disco");
    const struct {
        const QString& after;
        int ms;
    } kills[] = {{connecting, 2}, {connecting, 8}, {connecting, 15}, {connecting, 25}, {connecting, 40},
                 {connecting, 0}, {connecting, 4}, {connecting, 10}, {connecting, 20}, {importFull, 0}};
    for (const auto& k : kills) {
        Station station(plant.inst, kFakeTime);
        ASSERT_TRUE(waitFor([&] { return station.errors().contains(k.after) || !station.running(); }, 30000, 1));
        QThread::msleep(k.ms);
        station.kill();
    }
    expectWholeLines(plant, terminal);
    ASSERT_TRUE(f.disk.resize("20m"));
    runToTheEnd(plant, terminal);
    expectEveryPunchOnce(plant, terminal, true);
}

} // namespace
