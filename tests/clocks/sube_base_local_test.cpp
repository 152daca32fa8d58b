#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>
#include "clocks/AppendFile.h"
#include "clocks/Environment.h"
#include "clocks/JournalIndex.h"
#include "clocks/SubeBaseLocal.h"
#include "database/BD.h"
#include "tests/clocks/fakes/FakeStationView.h"
#include "tests/clocks/punch_fakes/FileSizeLimit.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"
#include "tests/database/TestDatabases.h"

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
    QVariantList rowCount() { return db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG) FROM REGTBL").value(0); }
    // A trigger of the database's own refuses every punch of `employee`.
    void refuseEmployee(const QString& employee)
    {
        switch (GetParam()) {
        case testdb::Backend::Sqlite:
            ASSERT_TRUE(db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL WHEN NEW.EMPCDG = " + employee
                                  + " BEGIN SELECT RAISE(ABORT, 'falla'); END"));
            break;
        case testdb::Backend::MariaDb:
            ASSERT_TRUE(db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL FOR EACH ROW "
                                  "BEGIN IF NEW.EMPCDG = "
                                  + employee + " THEN SIGNAL SQLSTATE '45000'; END IF; END"));
            break;
        case testdb::Backend::PostgreSql:
            ASSERT_TRUE(db().exec("CREATE FUNCTION falla() RETURNS trigger LANGUAGE plpgsql AS "
                                  "'BEGIN IF NEW.EMPCDG = "
                                  + employee + " THEN RAISE EXCEPTION ''falla''; END IF; RETURN NEW; END'"));
            ASSERT_TRUE(
                db().exec("CREATE TRIGGER falla BEFORE INSERT ON REGTBL FOR EACH ROW EXECUTE FUNCTION falla()"));
            break;
        }
    }
    // The program directory and the table as the first start of the station finds them.
    void startOver()
    {
        QFile::remove(dir.path(kPunchFile));
        QFile::remove(dir.path(kJournal));
        ASSERT_TRUE(db().exec("DELETE FROM REGTBL"));
        journal::olvida();
    }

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
    for (int i = 0; i < 250; ++i) // 125 employees, each punching twice in one minute on two clocks
        file += QString("%1,S,2024,5,3,9,%2,%3,1,0,0,%4\r\n")
                    .arg(i % 2 ? "Norte" : "Sur")
                    .arg(i / 2 % 60)
                    .arg(1000 + i / 2)
                    .arg(1 + i % 2)
                    .toLatin1();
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
        "Sur,S1,2024,5,3,14,7,123,1,0,0",           // 11 fields
        "Sur,S1,2024,5,3,14,7,123,1,0,0,1,extra",   // 13 fields
        "Sur,S1,2024,5,3,14,7,123,1,0,0,",          // empty company
        "Sur,S1,24x,5,3,14,7,123,1,0,0,1",          // year
        "Sur,S1,2024,5,3,14,7,A7,1,0,0,1",          // text employee code
        "Sur,S1,2024,5,3,14,7,99999999999,1,0,0,1", // employee code beyond 32 bits
        "Sur,S1,2024,5,3,14,7,123,1,E,0,1",         // entry/exit
        "Sur,S1,2024,5,3,14,7.5,123,1,0,0,1",       // minute
        "Porteria Nor",                             // torn line
    };
    QByteArray file = "Norte,N,2024,5,3,8,1,7,1,0,0,1\r\n";
    for (const QByteArray& line : bad)
        file += line + "\r\n";
    file += "Norte,N,2024,5,3,8,2,7,1,1,0,1\r\n"
            "Norte,N,2024,13,3,8,2,8,1,1,0,1\r\n"; // no such date: journalled, not inserted, not logged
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
    ASSERT_NO_FATAL_FAILURE(refuseEmployee("1150"));
    const QString refused = "/Marcaciones/2405 logrechazos.txt";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        if (start > 1) {
            ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
        }
        EXPECT_THROW(SubeBaseLocal(), std::runtime_error);
        BD::CierraBD(); // as the end of the program does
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
    EXPECT_EQ(view.log,
              QStringList{"Marcacion apartada, la base de datos la rechazo 3 veces: " + lines[150].trimmed()});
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

// A batch whose lines repeat a punch among themselves and one that another
// program put in REGTBL: each takes the row the line's query would leave,
// the first of the repeats, and the other program's row stays as it was.
TEST_P(SubeBaseLocalTest, ABatchWithARepeatAndARowFromAnotherProgramTakesEachPunchOnce)
{
    QByteArray file;
    for (int i = 0; i < 120; ++i) // employees 3000 to 3059, each twice in one minute
        file += QString("%1,S,2024,5,3,9,%2,%3,1,%4,0,%5\r\n")
                    .arg(i % 2 ? "Sur" : "Norte")
                    .arg(i / 2)
                    .arg(3000 + i / 2)
                    .arg(i % 2)
                    .arg(1 + i % 2)
                    .toLatin1();
    dir.append(kPunchFile, file);
    ASSERT_TRUE(
        db().exec("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, "
                  "HRAAUD, USRAUD, ORIREG) VALUES (7, '2024/05/03', '09:10', 9, 3010, 1, 'Otro', 'M', 'N', "
                  "'2404010000', 'Otro', 3)"));
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };

    SubeBaseLocal();
    EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 49",
                                 "Subiendo a Base Local - Leido: 100, Nuevos: 49"}));
    EXPECT_EQ(rowCount(), QVariantList({60, 60}));
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL WHERE CIACDG = 1 AND MNTCDG = 'Norte' AND ORIREG = 0")
                  .value(0)
                  .value(0)
                  .toInt(),
              59);
    EXPECT_EQ(asText(db().rows(kRows + QString(" LIMIT 100")).mid(10, 1)),
              QStringList{"7|2024/05/03|09:10|9|3010|1|Otro|M|N|2404010000|Otro|3|NULL"});
    EXPECT_EQ(dir.read(kJournal), file);
}

// Punch lines of different employees, from 1000 on: three batches, the
// last one short.
QList<QByteArray> threeBatches()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 2 * linesPerBatch() + 500; ++i)
        lines << QString("Norte,N,2024,5,3,9,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1();
    return lines;
}

// The database refuses one punch of the second batch: the first batch is in
// the table and journalled, the second is done again line by line, so that
// the program ends at the refused line and records that line, and nothing
// of the second batch stays. After three such starts the line is set aside
// and every other punch arrives once.
TEST_P(SubeBaseLocalTest, ABatchWithARefusedLineIsDoneLineByLine)
{
    const QList<QByteArray> lines = threeBatches();
    const int batch = linesPerBatch();
    const int refusedAt = batch + 500;
    dir.append(kPunchFile, lines.join());
    const QString employee = QString::number(1000 + refusedAt);
    ASSERT_NO_FATAL_FAILURE(refuseEmployee(employee));
    const QString refused = "/Marcaciones/2405 logrechazos.txt";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        if (start > 1) {
            ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
        }
        EXPECT_THROW(SubeBaseLocal(), std::runtime_error);
        BD::CierraBD();
        EXPECT_EQ(dir.read(kJournal), lines.mid(0, batch).join());
        EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG), MIN(EMPCDG), MAX(EMPCDG) FROM REGTBL").value(0),
                  QVariantList({batch, batch, 1000, 999 + batch}));
        EXPECT_EQ(dir.read(refused), lines[refusedAt].repeated(start));
    }

    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    SubeBaseLocal();
    const int all = int(lines.size());
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG), MIN(EMPCDG), MAX(EMPCDG) FROM REGTBL").value(0),
              QVariantList({all - 1, all - 1, 1000, 999 + all}));
    EXPECT_TRUE(db().rows("SELECT EMPCDG FROM REGTBL WHERE EMPCDG = " + employee).isEmpty());
    EXPECT_EQ(dir.read(kJournal), lines.join());
    EXPECT_EQ(view.log,
              QStringList{"Marcacion apartada, la base de datos la rechazo 3 veces: " + lines[refusedAt].trimmed()});
}

// The connection goes while the second batch is under way: the first batch
// is in the table and journalled, nothing of the second is, nothing is
// recorded as refused, and the next start takes the rest once each.
TEST_P(SubeBaseLocalTest, ABatchCutByALostConnectionLeavesItsLinesToTheNextStart)
{
    if (!testdb::isServer(GetParam()))
        GTEST_SKIP() << "a database file has no connection to lose";
    const QList<QByteArray> lines = threeBatches();
    const int batch = linesPerBatch();
    dir.append(kPunchFile, lines.join());
    const std::function<void()> cut = testdb::connectionCutter(db());
    const QString inSecondBatch = QString("Subiendo a Base Local - Leido: %1, Nuevos: %1").arg(batch + 100);
    view.onProcessEvents = [&] {
        if (view.title == inSecondBatch)
            cut();
    };
    EXPECT_THROW(SubeBaseLocal(), std::runtime_error);
    BD::CierraBD();
    EXPECT_EQ(dir.read(kJournal), lines.mid(0, batch).join());
    EXPECT_EQ(rowCount(), QVariantList({batch, batch}));
    EXPECT_FALSE(dir.exists("/Marcaciones/2405 logrechazos.txt"));

    view.onProcessEvents = nullptr;
    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    SubeBaseLocal();
    const int all = int(lines.size());
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG), MIN(EMPCDG), MAX(EMPCDG) FROM REGTBL").value(0),
              QVariantList({all, all, 1000, 999 + all}));
    EXPECT_EQ(dir.read(kJournal), lines.join());
    EXPECT_TRUE(view.log.isEmpty());
}

// A journal that cannot take a batch (the disk is full) ends the import with
// one activity-log line. The batch's rows are in the table but its lines are
// not journalled: the next import journals them, inserts no row twice, and a
// line that is no punch is reported once, when it is journalled.
TEST_P(SubeBaseLocalTest, JournalThatCannotTakeABatchEndsTheImportAndTheNextOneCompletesIt)
{
    // Three batches of the import (each of linesPerBatch() lines, the last one short).
    const int batch = linesPerBatch();
    QList<QByteArray> lines;
    for (int i = 0; i < 2 * batch + 500; ++i)
        lines << (i == batch + 120
                      ? QByteArray("Porteria Nor\r\n")
                      : QString("Norte,N,2024,5,3,9,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1());
    const QByteArray file = lines.join();
    dir.append(kPunchFile, file);
    // The journal has room for the first batch only (the limit holds for
    // every file of the process, the database's among them).
    const int limitBytes = std::max(1 << 20, 800 * batch);
    const QByteArray before = QByteArray(limitBytes - 50 * batch, 'x') + "\r\n";
    dir.append(kJournal, before);

    punch_fakes::FileSizeLimit limit(limitBytes);
    SubeBaseLocal();
    EXPECT_EQ(view.log, QStringList{"Error escribiendo " + dir.path(kJournal) + ": el archivo es demasiado grande"});
    EXPECT_EQ(dir.read(kJournal), before + lines.mid(0, batch).join());
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM REGTBL").value(0).value(0).toInt(), 2 * batch - 1);
    EXPECT_EQ(view.title, "KRONVIA Lectura de Relojes - Servidor");

    limit.lift();
    view.log.clear();
    SubeBaseLocal();
    EXPECT_EQ(view.log, QStringList{"Linea de marcacion no valida: Porteria Nor"});
    EXPECT_EQ(dir.read(kJournal), before + file);
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG) FROM REGTBL").value(0),
              QVariantList({2 * batch + 499, 2 * batch + 499}));

    view.log.clear();
    SubeBaseLocal();
    EXPECT_TRUE(view.log.isEmpty());
}

// A batch whose commit the database refuses (here a deferred foreign key
// that one row of the second batch breaks, as a full disk would refuse it)
// ends the import with one activity-log line in the database's words: the
// batch is rolled back, none of its lines is journalled, and the next import
// takes them once the database takes them.
TEST_P(SubeBaseLocalTest, ACommitTheDatabaseRefusesEndsTheImportAndJournalsNothingOfItsBatch)
{
    if (testdb::isServer(GetParam()))
        GTEST_SKIP() << "a deferred key broken by a trigger, written for the database file";
    // Three batches, the last one short.
    const int batch = linesPerBatch();
    QList<QByteArray> lines;
    for (int i = 0; i < 2 * batch + 500; ++i)
        lines << QString("Norte,N,2024,5,3,9,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1();
    const QByteArray file = lines.join();
    dir.append(kPunchFile, file);
    ASSERT_TRUE(db().exec("CREATE TABLE PADRE (N INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db().exec("INSERT INTO PADRE (N) VALUES (1)"));
    ASSERT_TRUE(db().exec(
        "ALTER TABLE REGTBL ADD COLUMN P INTEGER DEFAULT 1 REFERENCES PADRE (N) DEFERRABLE INITIALLY DEFERRED"));
    ASSERT_TRUE(db().exec(QString("CREATE TRIGGER ROMPE AFTER INSERT ON REGTBL WHEN NEW.EMPCDG = %1 "
                                  "BEGIN UPDATE REGTBL SET P = 2 WHERE rowid = NEW.rowid; END")
                              .arg(1000 + batch)));
    BD::AbreConsulta("PRAGMA foreign_keys = ON");

    SubeBaseLocal();
    EXPECT_EQ(view.log,
              QStringList{"Error escribiendo en la base de datos: FOREIGN KEY constraint failed (código 787)"});
    EXPECT_EQ(dir.read(kJournal), lines.mid(0, batch).join());
    EXPECT_EQ(db().rows("SELECT COUNT(*), MAX(EMPCDG) FROM REGTBL").value(0), QVariantList({batch, 999 + batch}));
    EXPECT_EQ(view.title, "KRONVIA Lectura de Relojes - Servidor");

    ASSERT_TRUE(db().exec("INSERT INTO PADRE (N) VALUES (2)"));
    view.log.clear();
    SubeBaseLocal();
    EXPECT_TRUE(view.log.isEmpty()) << view.log.join('\n').toStdString();
    EXPECT_EQ(dir.read(kJournal), file);
    EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG) FROM REGTBL").value(0),
              QVariantList({2 * batch + 500, 2 * batch + 500}));
}

// A line the file holds twice is journalled once and logged once, also
// while its first copy waits in the open batch; a line that differs from it
// by a trailing CR is a line of its own.
TEST_P(SubeBaseLocalTest, ALineRepeatedInTheFileIsJournalledOnce)
{
    const QByteArray a = "Norte,N,2024,5,3,8,1,7,1,0,0,1";
    const QByteArray b = "Norte,N,2024,5,3,8,2,7,1,0,0,1";
    dir.append(kPunchFile,
               a + "\r\n" + b + "\r\n" + a + "\r\n" + "garbage\r\n" + a + "\n" + "garbage\n" + a + "\r\r\n");
    SubeBaseLocal();
    EXPECT_EQ(dir.read(kJournal), a + "\r\n" + b + "\r\n" + "garbage\r\n" + a + "\r\r\n");
    EXPECT_EQ(view.log, QStringList{"Linea de marcacion no valida: garbage"});
    EXPECT_EQ(rows(), QStringList({"-1|2024/05/03|08:01|1|7|0|Norte|N|S|2405201015|App|0|NULL",
                                   "-1|2024/05/03|08:02|1|7|0|Norte|N|S|2405201015|App|0|NULL"}));
}

// Writes `bytes` over a file from its first byte, as an editor that keeps the file does.
void writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Puts a new file with `bytes` in the place of a file, as an editor that saves a copy does.
void replace(const QString& path, const QByteArray& bytes)
{
    QFile copy(path + ".nuevo");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write(bytes), bytes.size());
    copy.close();
    ASSERT_EQ(std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

// Appends lines (each ended by CR LF) as the station's download does.
void downloadAppends(const QString& path, const QList<QByteArray>& lines)
{
    AppendFile file(path);
    for (const QByteArray& line : lines)
        file.agrega(line.chopped(2));
    ASSERT_TRUE(file.escribe());
}

// 60 more punch lines of other employees, 1250 to 1309.
QList<QByteArray> morePunchLines()
{
    QList<QByteArray> lines;
    for (int i = 250; i < 310; ++i)
        lines << QString("Norte,N,2024,5,3,10,%1,%2,1,0,0,1\r\n").arg(i % 60).arg(1000 + i).toLatin1();
    return lines;
}

// After an import and a steady one, another program changes lines those
// imports have passed already: the next import takes the file as a read from
// its first line does.
TEST_P(SubeBaseLocalTest, LinesAnotherProgramChangesBehindTheLastImportAreTaken)
{
    const QList<QByteArray> lines = punchLines();
    const QByteArray all = lines.join();
    const QByteArray between = "Norte,N,2024,5,3,9,0,1500,1,0,0,1\r\n";
    const QByteArray changed = "Norte,N,2024,5,3,9,0,1999,1,0,0,1\r\n"; // the first line, employee 1000, in its size
    const QByteArray changedFile = changed + lines.mid(1).join();
    const QList<QByteArray> more = morePunchLines().mid(0, 10);
    const QString punchFile = dir.path(kPunchFile);
    const struct {
        const char* what;
        std::function<void()> change;
        QByteArray journalled; // what the import adds to the journal
        int rows;
        QStringList seen;
    } cases[] = {
        {"a line written in among them, in place",
         [&] { writeInPlace(punchFile, lines.mid(0, 120).join() + between + lines.mid(120).join()); },
         between,
         251,
         {"Subiendo a Base Local - Leido: 100, Nuevos: 0", "Subiendo a Base Local - Leido: 200, Nuevos: 1",
          "Subiendo a Base Local - Leido: 200, Nuevos: 1"}},
        {"a line changed in place",
         [&] { writeInPlace(punchFile, changedFile); },
         changed,
         251,
         {"Subiendo a Base Local - Leido: 100, Nuevos: 1", "Subiendo a Base Local - Leido: 200, Nuevos: 1",
          "Subiendo a Base Local - Leido: 200, Nuevos: 1"}},
        {"the file replaced by a copy of its size with a line changed",
         [&] { replace(punchFile, changedFile); },
         changed,
         251,
         {"Subiendo a Base Local - Leido: 100, Nuevos: 1", "Subiendo a Base Local - Leido: 200, Nuevos: 1",
          "Subiendo a Base Local - Leido: 200, Nuevos: 1"}},
        {"a line changed in place, then lines appended by the download",
         [&] {
             writeInPlace(punchFile, changedFile);
             downloadAppends(punchFile, more);
         },
         changed + more.join(),
         261,
         {"Subiendo a Base Local - Leido: 100, Nuevos: 1", "Subiendo a Base Local - Leido: 200, Nuevos: 1",
          "Subiendo a Base Local - Leido: 200, Nuevos: 1"}},
    };
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        dir.append(kPunchFile, all);
        // As a download left it a while before: a change now is also a change
        // of its modification time.
        {
            QFile file(punchFile);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                file.setFileTime(QDateTime(QDate(2024, 5, 20), QTime(9, 0)), QFileDevice::FileModificationTime));
        }
        SubeBaseLocal();
        SubeBaseLocal();
        ASSERT_EQ(dir.read(kJournal), all);

        c.change();
        seen.clear();
        view.log.clear();
        SubeBaseLocal();
        EXPECT_EQ(dir.read(kJournal), all + c.journalled);
        EXPECT_EQ(rowCount(), QVariantList({c.rows, c.rows}));
        EXPECT_EQ(seen, c.seen);
        EXPECT_TRUE(view.log.isEmpty());
    }
}

// Lines the station's download appends between two imports are taken, and
// the import that takes them counts every line of the file, as a read from
// the first line does; so does the steady import after it.
TEST_P(SubeBaseLocalTest, LinesTheDownloadAppendsBetweenImportsAreTakenAndEveryLineCounted)
{
    const QList<QByteArray> lines = punchLines();
    const QList<QByteArray> more = morePunchLines();
    const QString punchFile = dir.path(kPunchFile);
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"a file that ends with a whole line", lines.join()},
        {"a file whose last line has no line end", lines.join().chopped(2)},
    };
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        dir.append(kPunchFile, c.file);
        SubeBaseLocal();
        SubeBaseLocal();
        ASSERT_EQ(dir.read(kJournal), lines.join());

        // Two downloads.
        downloadAppends(punchFile, more.mid(0, 30));
        downloadAppends(punchFile, more.mid(30));
        seen.clear();
        view.log.clear();
        SubeBaseLocal();
        EXPECT_EQ(dir.read(kJournal), lines.join() + more.join());
        EXPECT_EQ(rowCount(), QVariantList({310, 310}));
        EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 200, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 300, Nuevos: 50",
                                     "Subiendo a Base Local - Leido: 300, Nuevos: 50"}));
        EXPECT_TRUE(view.log.isEmpty());

        seen.clear();
        SubeBaseLocal();
        EXPECT_EQ(dir.read(kJournal), lines.join() + more.join());
        EXPECT_EQ(rowCount(), QVariantList({310, 310}));
        EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 200, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 300, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 300, Nuevos: 0"}));
        EXPECT_TRUE(view.log.isEmpty());
    }
}

// An import journal that lost lines between two imports: the next import
// reads the punch file from its first line and journals those lines again,
// and the duplicate test keeps their rows single.
TEST_P(SubeBaseLocalTest, AJournalThatLostLinesBetweenImportsIsFilledAgain)
{
    const QList<QByteArray> lines = punchLines();
    const QString journalFile = dir.path(kJournal);
    const QByteArray firstHundred = lines.mid(0, 100).join();
    const QByteArray withoutFifty = firstHundred + lines.mid(150).join();
    const struct {
        const char* what;
        std::function<void()> change;
        QByteArray left;       // the journal after the change
        QByteArray journalled; // what the import adds to it
    } cases[] = {
        {"cut back in place", [&] { ASSERT_TRUE(QFile::resize(journalFile, firstHundred.size())); }, firstHundred,
         lines.mid(100).join()},
        {"replaced by a copy without some lines", [&] { replace(journalFile, withoutFifty); }, withoutFifty,
         lines.mid(100, 50).join()},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(journalFile)); }, QByteArray(), lines.join()},
    };
    QStringList seen;
    view.onProcessEvents = [&] { seen << view.title; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        dir.append(kPunchFile, lines.join());
        SubeBaseLocal();
        SubeBaseLocal();
        ASSERT_EQ(dir.read(kJournal), lines.join());

        c.change();
        ASSERT_EQ(dir.read(kJournal), c.left);
        seen.clear();
        view.log.clear();
        SubeBaseLocal();
        EXPECT_EQ(dir.read(kJournal), c.left + c.journalled);
        EXPECT_EQ(rowCount(), QVariantList({250, 250}));
        EXPECT_EQ(seen, QStringList({"Subiendo a Base Local - Leido: 100, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 200, Nuevos: 0",
                                     "Subiendo a Base Local - Leido: 200, Nuevos: 0"}));
        EXPECT_TRUE(view.log.isEmpty());
    }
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
