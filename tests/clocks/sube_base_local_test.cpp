#include <stdexcept>
#include <gtest/gtest.h>
#include "clocks/SubeBaseLocal.h"
#include "database/BD.h"
#include "tests/clocks/fakes/FakeStationView.h"
#include "tests/clocks/punch_fakes/FileSizeLimit.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"
#include "tests/database/TestDatabases.h"
#include "clocks/Environment.h"

using namespace Reloj;
using punch_fakes::ProgramDir;

namespace {

const QString kPunchFile = "/Marcaciones/2405.txt";
const QString kJournal = "/Marcaciones/2405 loglocal.txt";
const QString kRows = "SELECT KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, HRAAUD, USRAUD, "
                      "ORIREG, SYNC FROM REGTBL ORDER BY EMPCDG, FCHREG, HRAREG";

// REGTBL rows as text, column by column; a null value reads "NULL".
QStringList asText(const QList<QVariantList>& rows)
{
    QStringList out;
    for (const QVariantList& row : rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << cells.join(u'|');
    }
    return out;
}

class SubeBaseLocalTest : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        testdb::DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BD::setPause([](int) {});
        BD::setFatalHandler([](const QString& m) { throw std::runtime_error(m.toStdString()); });
        ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
        saved_ = environment();
        environment().view = &view;
    }
    void TearDown() override
    {
        environment() = saved_;
        testdb::DatabaseTest::TearDown();
    }
    QStringList rows() { return asText(db().rows(kRows)); }

    // The import runs at 10:15 on 20 May 2024.
    ProgramDir dir{QDateTime(QDate(2024, 5, 20), QTime(10, 15))};
    fakes::FakeStationView view;

private:
    Environment saved_;
};

TEST_P(SubeBaseLocalTest, PunchLinesBecomeRowsColumnByColumn)
{
    dir.append(kPunchFile, "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1\r\n"
                           "Sur,S1,2024,5,3,8,0,45,2,1,3,2\r\n"
                           "Sur,S1,2024,12,31,23,59,2147483647,15,2,0,1\r\n");
    SubeBaseLocal();
    EXPECT_EQ(rows(), QStringList({"-1|2024/05/03|08:00|2|45|0|Sur|N|S|2405201015|App|1|NULL",
                                   "-1|2024/05/03|14:07|1|123|0|Porteria N|N|S|2405201015|App|0|NULL",
                                   "-1|2024/12/31|23:59|1|2147483647|0|Sur|N|S|2405201015|App|2|NULL"}));
    EXPECT_EQ(dir.read(kJournal), dir.read(kPunchFile));
    EXPECT_EQ(view.title, "KRONVIA Lectura de Relojes - Servidor");
    EXPECT_EQ(view.eventRounds, 1);
}

TEST_P(SubeBaseLocalTest, DuplicatesByEmployeeDateAndMinuteAndProgressEveryHundred)
{
    QByteArray file;
    for (int i = 0; i < 250; ++i)   // 125 employees, each punching twice in one minute on two clocks
        file += QString("%1,S,2024,5,3,9,%2,%3,1,0,0,%4\r\n").arg(i % 2 ? "Norte" : "Sur").arg(i / 2 % 60)
                    .arg(1000 + i / 2).arg(1 + i % 2).toLatin1();
    dir.append(kPunchFile, file);
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };

    SubeBaseLocal();
    EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 50",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 100",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 100"}));
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL").value(0).value(0).toInt(), 125);
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL WHERE CIACDG = 2").value(0).value(0).toInt(), 0);
    EXPECT_EQ(dir.read(kJournal), file);

    // A second run reads every line again and takes none.
    seen.clear();
    const QStringList before = rows();
    SubeBaseLocal();
    EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 0",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 0",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 0"}));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(dir.read(kJournal), file);

    // A new month's punch file repeats them all; none is inserted twice.
    dir.clock().set(QDateTime(QDate(2024, 6, 1), QTime(0, 5)));
    dir.append("/Marcaciones/2406.txt", file);
    SubeBaseLocal();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(dir.read("/Marcaciones/2406 loglocal.txt"), file);
}

// Lines that are no punch line are journalled, logged once and never reach
// the database; the valid lines around them are taken.
// The journal decides which lines are known, however its lines and the
// punch file's come: in the file's order, out of it, or with another line end.
TEST_P(SubeBaseLocalTest, LinesTheJournalHoldsInAnyOrderAreKnown)
{
    QList<QByteArray> lines;
    for (int i = 0; i < 250; ++i)
        lines << QString("Norte,S,2024,5,3,9,%1,%2,1,0,0,1").arg(i % 60).arg(2000 + i).toLatin1();
    QByteArray file;
    for (int i = 0; i < 250; ++i)
        file += lines[i] + (i == 10 ? "\n" : "\r\n");
    dir.append(kPunchFile, file);
    QByteArray journal;
    for (int i = 0; i < 100; ++i)
        journal += lines[i] + "\r\n";
    for (int i = 150; i < 200; ++i)
        journal += lines[i] + "\r\n";
    journal += lines[120] + "\n" + lines[249] + "\r\n";
    dir.append(kJournal, journal);
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };

    SubeBaseLocal();
    QByteArray taken;
    for (int i = 100; i < 249; ++i)
        if ((i < 150 && i != 120) || i >= 200)
            taken += lines[i] + "\r\n";
    EXPECT_EQ(dir.read(kJournal), journal + taken);
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL").value(0).value(0).toInt(), 98);
    EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 0",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 49",
                                 "Subiendo a Base Local - Leido: 200, Nuevos: 49"}));
}

TEST_P(SubeBaseLocalTest, BadLinesAreJournalledLoggedAndSkipped)
{
    const QByteArray bad[] = {
        "",
        "garbage",
        "Sur,S1,2024,5,3,14,7,123,1,0,0",                  // 11 fields
        "Sur,S1,2024,5,3,14,7,123,1,0,0,1,extra",          // 13 fields
        "Sur,S1,2024,5,3,14,7,123,1,0,0,",                 // empty company
        "Sur,S1,24x,5,3,14,7,123,1,0,0,1",                 // year
        "Sur,S1,2024,5,3,14,7,A7,1,0,0,1",                 // text employee code
        "Sur,S1,2024,5,3,14,7,99999999999,1,0,0,1",        // employee code beyond 32 bits
        "Sur,S1,2024,5,3,14,7,123,1,E,0,1",                // entry/exit
        "Sur,S1,2024,5,3,14,7.5,123,1,0,0,1",              // minute
        "Porteria Nor",                                    // torn line
    };
    QByteArray file = "Norte,N,2024,5,3,8,1,7,1,0,0,1\r\n";
    for (const QByteArray& line : bad)
        file += line + "\r\n";
    file += "Norte,N,2024,5,3,8,2,7,1,1,0,1\r\n"
            "Norte,N,2024,13,3,8,2,8,1,1,0,1\r\n";    // no such date: journalled, not inserted, not logged
    dir.append(kPunchFile, file);

    SubeBaseLocal();
    EXPECT_EQ(rows(), QStringList({"-1|2024/05/03|08:01|1|7|0|Norte|N|S|2405201015|App|0|NULL",
                                   "-1|2024/05/03|08:02|1|7|0|Norte|N|S|2405201015|App|1|NULL"}));
    QStringList expectedLog;
    for (const QByteArray& line : bad)
        expectedLog.prepend("Linea de marcacion no valida: " + QString::fromLatin1(line));
    EXPECT_EQ(view.log, expectedLog);
    EXPECT_EQ(dir.read(kJournal), file);

    view.log.clear();
    SubeBaseLocal();
    EXPECT_TRUE(view.log.isEmpty());
    EXPECT_EQ(rows().size(), 2);
}

// 250 punch lines of different employees, 1000 to 1249.
QList<QByteArray> punchLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 250; ++i)
        lines << QString("Norte,N,2024,5,3,9,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1();
    return lines;
}

// A punch the database refuses for good ends the program, and the next start
// tries it again: nothing of the batch is journalled, so no punch before it
// is lost. Each such end is recorded; after the third start in a row that it
// ended, the import sets the line aside with one activity-log line and takes
// the rest, once each.
TEST_P(SubeBaseLocalTest, APunchRefusedOnThreeStartsIsSetAsideAndTheRestArrives)
{
    const QList<QByteArray> lines = punchLines();
    dir.append(kPunchFile, lines.join());
    switch (GetParam()) {
    case testdb::Backend::Sqlite:
        ASSERT_TRUE(db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL WHEN NEW.EMPCDG = 1150 "
                              "BEGIN SELECT RAISE(ABORT, 'falla'); END"));
        break;
    case testdb::Backend::MariaDb:
        ASSERT_TRUE(db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL FOR EACH ROW "
                              "BEGIN IF NEW.EMPCDG = 1150 THEN SIGNAL SQLSTATE '45000'; END IF; END"));
        break;
    case testdb::Backend::PostgreSql:
        ASSERT_TRUE(db().exec("CREATE FUNCTION falla() RETURNS trigger LANGUAGE plpgsql AS "
                              "'BEGIN IF NEW.EMPCDG = 1150 THEN RAISE EXCEPTION ''falla''; END IF; RETURN NEW; END'"));
        ASSERT_TRUE(db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL FOR EACH ROW EXECUTE FUNCTION falla()"));
        break;
    }
    const QString refused = "/Marcaciones/2405 logrechazos.txt";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        if (start > 1)
            ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
        EXPECT_THROW(SubeBaseLocal(), std::runtime_error);
        BD::CierraBD();   // as the end of the program does
        EXPECT_FALSE(dir.exists(kJournal));
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_EQ(dir.read(refused), lines[150].repeated(start));
        EXPECT_TRUE(view.log.isEmpty());
    }

    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    SubeBaseLocal();
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG), MIN(EMPCDG), MAX(EMPCDG) FROM REGTBL").value(0),
              QVariantList({249, 249, 1000, 1249}));
    EXPECT_TRUE(db().rows("SELECT EMPCDG FROM REGTBL WHERE EMPCDG = 1150").isEmpty());
    EXPECT_EQ(dir.read(kJournal), lines.join());
    EXPECT_EQ(view.log, QStringList{"Marcacion apartada, la base de datos la rechazo 3 veces: " + lines[150].trimmed()});
    EXPECT_EQ(dir.read(refused), lines[150].repeated(3));
}

// The server drops the connection part-way through an import: the program
// ends, nothing is journalled or recorded as refused, and the next start
// takes every punch, once each.
TEST_P(SubeBaseLocalTest, ALostConnectionLeavesEveryPunchToTheNextStart)
{
    if (!testdb::isServer(GetParam()))
        GTEST_SKIP() << "a database file has no connection to lose";
    const QList<QByteArray> lines = punchLines();
    dir.append(kPunchFile, lines.join());
    const std::function<void()> cut = testdb::connectionCutter(db());
    view.onProcessEvents = [&] {
        if (view.titles.size() == 1)
            cut();
    };
    EXPECT_THROW(SubeBaseLocal(), std::runtime_error);
    BD::CierraBD();
    EXPECT_FALSE(dir.exists(kJournal));
    EXPECT_FALSE(dir.exists("/Marcaciones/2405 logrechazos.txt"));
    EXPECT_TRUE(rows().isEmpty());

    view.onProcessEvents = nullptr;
    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    SubeBaseLocal();
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG), MIN(EMPCDG), MAX(EMPCDG) FROM REGTBL").value(0),
              QVariantList({250, 250, 1000, 1249}));
    EXPECT_EQ(dir.read(kJournal), lines.join());
    EXPECT_TRUE(view.log.isEmpty());
}

// A journal that cannot take a batch (the disk is full) ends the import with
// one activity-log line. The batch's rows are in the table but its lines are
// not journalled: the next import journals them, inserts no row twice, and a
// line that is no punch is reported once, when it is journalled.
TEST_P(SubeBaseLocalTest, JournalThatCannotTakeABatchEndsTheImportAndTheNextOneCompletesIt)
{
    // Three batches of the import (2000 lines each, the last one short).
    QList<QByteArray> lines;
    for (int i = 0; i < 4500; ++i)
        lines << (i == 2120 ? QByteArray("Porteria Nor\r\n")
                            : QString("Norte,N,2024,5,3,9,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1());
    const QByteArray file = lines.join();
    dir.append(kPunchFile, file);
    // The journal has room for the first batch only (the limit holds for
    // every file of the process, the database's among them).
    const int limitBytes = 1 << 20;
    const QByteArray before = QByteArray(limitBytes - 100000, 'x') + "\r\n";
    dir.append(kJournal, before);

    punch_fakes::FileSizeLimit limit(limitBytes);
    SubeBaseLocal();
    EXPECT_EQ(view.log, QStringList{"Error escribiendo " + dir.path(kJournal) + ": el archivo es demasiado grande"});
    EXPECT_EQ(dir.read(kJournal), before + lines.mid(0, 2000).join());
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL").value(0).value(0).toInt(), 3999);
    EXPECT_EQ(view.title, "KRONVIA Lectura de Relojes - Servidor");

    limit.lift();
    view.log.clear();
    SubeBaseLocal();
    EXPECT_EQ(view.log, QStringList{"Linea de marcacion no valida: Porteria Nor"});
    EXPECT_EQ(dir.read(kJournal), before + file);
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG) FROM REGTBL").value(0), QVariantList({4499, 4499}));

    view.log.clear();
    SubeBaseLocal();
    EXPECT_TRUE(view.log.isEmpty());
}

// A line the file holds twice is journalled once and logged once, also
// while its first copy waits in the open batch; a line that differs from it
// by a trailing CR is a line of its own.
TEST_P(SubeBaseLocalTest, ALineRepeatedInTheFileIsJournalledOnce)
{
    const QByteArray a = "Norte,N,2024,5,3,8,1,7,1,0,0,1";
    const QByteArray b = "Norte,N,2024,5,3,8,2,7,1,0,0,1";
    dir.append(kPunchFile, a + "\r\n" + b + "\r\n" + a + "\r\n" + "garbage\r\n" + a + "\n" + "garbage\n" + a
                               + "\r\r\n");
    SubeBaseLocal();
    EXPECT_EQ(dir.read(kJournal), a + "\r\n" + b + "\r\n" + "garbage\r\n" + a + "\r\r\n");
    EXPECT_EQ(view.log, QStringList{"Linea de marcacion no valida: garbage"});
    EXPECT_EQ(rows(), QStringList({"-1|2024/05/03|08:01|1|7|0|Norte|N|S|2405201015|App|0|NULL",
                                   "-1|2024/05/03|08:02|1|7|0|Norte|N|S|2405201015|App|0|NULL"}));
}

TEST_P(SubeBaseLocalTest, NoPunchFileDoesNothing)
{
    dir.append("/Marcaciones/2404.txt", "Norte,N,2024,4,3,8,1,7,1,0,0,1\r\n");
    SubeBaseLocal();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(view.titles.isEmpty());
    EXPECT_FALSE(dir.exists(kJournal));
}

INSTANTIATE_TEST_SUITE_P(Backends, SubeBaseLocalTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace
