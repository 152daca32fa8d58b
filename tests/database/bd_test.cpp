// The station's statement operations against real databases: every case runs
// on an SQLite file and on the MariaDB test server.
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStringList>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "tests/database/ConnectedTest.h"

namespace {

const QString kMensaje = QStringLiteral("Se ha perdido la conexión con la base de datos, revise su conexión de red. (");

class BDTest : public testdb::ConnectedTest {
protected:
    bool mariadb() const { return GetParam() == testdb::Backend::MariaDb; }
};

TEST_P(BDTest, RowSetIsAClientSideCopyWalkedByPositionAndName)
{
    ASSERT_TRUE(
        db().exec("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 2, 'Entrada', '127.0.0.5', 0)"));
    ASSERT_TRUE(
        db().exec("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (2, NULL, NULL, '127.0.0.6', 3)"));
    ASSERT_TRUE(
        db().exec("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (3, 1, 'Bodega', '127.0.0.7', 0)"));

    BD::RowSet n = BD::AbreConsulta("select count(id) as n from relojes");
    ASSERT_TRUE(n.isOpen());
    EXPECT_EQ(n.value("N").toInt(), 3);

    BD::RowSet rs = BD::AbreConsulta(
        "select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes order by id");
    // The rows are copied out: removing them from the table changes nothing.
    ASSERT_TRUE(db().exec("DELETE FROM RELOJES"));
    ASSERT_TRUE(rs.isOpen());
    ASSERT_EQ(rs.count(), 3);
    ASSERT_EQ(rs.fieldCount(), 6);
    EXPECT_EQ(rs.fieldName(1).toLower(), "idempresa");

    QStringList walk;
    for (int pass = 0; pass < 2; ++pass) { // the reading cycle walks the list twice
        rs.moveFirst();
        while (!rs.eof()) {
            walk << QString::number(rs.position()) + ":" + rs.value("ID").toString() + ":"
                        + rs.value("Nombre").toString() + ":" + rs.value(3).toString() + ":"
                        + (rs.value("IDEMPRESA").isNull() ? "null" : rs.value("idempresa").toString());
            rs.moveNext();
        }
    }
    const QStringList once = {"1:1:Entrada:127.0.0.5:2", "2:2::127.0.0.6:null", "3:3:Bodega:127.0.0.7:1"};
    EXPECT_EQ(walk, once + once);
    EXPECT_TRUE(rs.eof());
    EXPECT_TRUE(rs.value("nombre").isNull()); // no current row
    rs.moveFirst();
    EXPECT_TRUE(rs.value("no_such_column").isNull());
    EXPECT_TRUE(rs.value(6).isNull());
    rs.close();
    EXPECT_FALSE(rs.isOpen());
    EXPECT_TRUE(rs.eof());

    BD::RowSet empty = BD::AbreConsulta("select id from relojes");
    EXPECT_TRUE(empty.isOpen());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.count(), 0);
}

TEST_P(BDTest, StatementsWithoutRowsGiveAClosedRowSet)
{
    BD::RowSet rs = BD::AbreConsulta("INSERT INTO ciatbl (CIACDG, CIANBR, CIANIT) VALUES (?, ?, ?)",
                                     {1, "Acme", "900123456"});
    EXPECT_FALSE(rs.isOpen());
    EXPECT_TRUE(rs.eof());
    rs = BD::AbreConsulta("UPDATE ciatbl SET CIANIT = ? WHERE CIACDG = ?", {"900999", 1});
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(db().rows("select CIACDG, CIANBR, CIANIT from ciatbl"), (QList<QVariantList>{{1, "Acme", "900999"}}));
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_P(BDTest, BoundValuesAreStoredAsDataWhateverTheyHold)
{
    const QStringList values = {
        "O'Brien",
        "'; DROP TABLE RELOJES; --",
        "x') OR ('1'='1",
        "\"comillas\" y \\ barra",
        "#2024/05/03# ?",
        "Peñalolén Ñuñoa ü €",
        "",
    };
    int id = 0;
    for (const QString& v : values)
        BD::AbreConsulta("INSERT INTO RELOJES (ID, NOMBRE, IP) VALUES (?, ?, ?)", {++id, v, v.left(50)});

    const QList<QVariantList> stored = db().rows("select NOMBRE, IP from RELOJES order by ID");
    ASSERT_EQ(stored.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(stored[i][0].toString(), values[i]) << "row " << i;
        EXPECT_EQ(stored[i][1].toString(), values[i]) << "row " << i;
    }
    // A bound value equals the same text written into a statement by hand,
    // and finds exactly those rows.
    for (const QString& v : values) {
        QString literal = QString(v).replace("'", "''");
        if (mariadb())
            literal.replace("\\", "\\\\");
        ASSERT_TRUE(
            db().exec("INSERT INTO RELOJES (ID, NOMBRE) VALUES (" + QString::number(++id) + ", '" + literal + "')"));
        EXPECT_EQ(BD::PrimerValor("select count(*) from RELOJES where NOMBRE = ?", {v}), "2") << v.toStdString();
    }
    EXPECT_FALSE(BD::ExisteRegistro("select ID from RELOJES where NOMBRE = ?", {"x' OR '1'='1"}));
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_P(BDTest, PrimerValorAndExisteRegistro)
{
    ASSERT_TRUE(db().exec("INSERT INTO ciatbl (CIACDG, CIANBR, CIANIT) VALUES (1, 'Acme', NULL)"));
    ASSERT_TRUE(db().exec("INSERT INTO RELOJES (ID, NOMBRE, SERIALR) VALUES (4, 'Entrada', 'ABC123')"));
    struct Case {
        const char* sql;
        QVariantList params;
        QString primer;
        bool existe;
    };
    const Case cases[] = {
        {"select CIANIT from ciatbl where CIACDG = 2", {}, "", false}, // no row
        {"select CIANIT from ciatbl", {}, "", true},                   // a null first column
        {"select ESACDG, ID from relojes", {}, "", true},              // a null number
        {"select CIANBR, CIANIT from ciatbl where CIACDG = ?", {1}, "Acme", true},
        {"select SerialR from relojes", {}, "ABC123", true},
        {"select ID from relojes where NOMBRE = ?", {"Entrada"}, "4", true},
        {"select ID from relojes where NOMBRE = ?", {"Salida"}, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BD::PrimerValor(c.sql, c.params), c.primer) << c.sql;
        EXPECT_EQ(BD::ExisteRegistro(c.sql, c.params), c.existe) << c.sql;
    }
    EXPECT_TRUE(pauses.empty());
}

// A refused statement ends the program after three attempts: the message
// carries the driver's native code, the guards learn that the database was
// reached, and the driver's own words go to standard error.
TEST_P(BDTest, AStatementFailingThreeTimesEndsTheProgramWithTheDriversCodeAndReason)
{
    std::vector<BD::Failure> seen;
    testing::internal::CaptureStderr();
    BD::RowSet rs;
    {
        const BD::BeforeFatal guard([&](const BD::Failure& f) { seen.push_back(f); });
        rs = BD::AbreConsulta("select n from NOEXISTE where n = ?", {1});
    }
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(pauses, (std::vector<int>{3000, 3000, 3000}));
    // SQLite reports a missing table as its generic error 1, MariaDB as 1146,
    // the PostgreSQL driver as its execution error 1.
    const QString code = mariadb() ? "1146" : "1";
    EXPECT_EQ(fatal, QStringList{kMensaje + code + ")"});
    EXPECT_FALSE(rs.isOpen());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].connectionLost);
    EXPECT_EQ(seen[0].nativeCode, code.toInt());
    // One line for the three equal failures.
    const QString reason = testdb::isServer(GetParam()) ? "(código " + code + ", SQLSTATE " : "(código 1)";
    EXPECT_EQ(err.count("Base de datos: "), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QRegularExpression("^Base de datos: .*noexiste.* \\Q" + reason + "\\E",
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption)))
        << err.toStdString();
}

// The server drops the station's connection: every attempt fails, the guards
// learn that the database was not reached, the message carries the code of
// the loss and standard error says what the driver said.
TEST_P(BDTest, AStatementOnALostConnectionIsNoRefusal)
{
    if (!testdb::isServer(GetParam()))
        GTEST_SKIP() << "a database file has no connection to lose";
    testdb::connectionCutter(db())();
    std::vector<BD::Failure> seen;
    testing::internal::CaptureStderr();
    {
        const BD::BeforeFatal guard([&](const BD::Failure& f) { seen.push_back(f); });
        BD::AbreConsulta("select count(*) from RELOJES where ID = ?", {1});
    }
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(pauses.size(), 3u);
    ASSERT_EQ(fatal.size(), 1);
    // MariaDB: the server has gone away, or the connection was lost during
    // the query; the PostgreSQL driver: its "connection lost" error 35.
    const QString codes = mariadb() ? "(2006|2013)" : "35";
    EXPECT_TRUE(QRegularExpression("^\\Q" + kMensaje + "\\E" + codes + "\\)$").match(fatal[0]).hasMatch())
        << fatal[0].toStdString();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].connectionLost);
    const QString words = mariadb() ? "(gone away|Lost connection)" : "(connection|terminat)";
    EXPECT_TRUE(err.contains(QRegularExpression("^Base de datos: .*" + words + ".*SQLSTATE (08|57P01)",
                                                QRegularExpression::MultilineOption)))
        << err.toStdString();
}

TEST_P(BDTest, WhatTheEndOfTheProgramInterruptsIsRecordedFirst)
{
    QStringList recorded;
    {
        BD::BeforeFatal outer([&](const BD::Failure&) { recorded << "outer:" + QString::number(fatal.size()); });
        BD::BeforeFatal inner([&](const BD::Failure&) {
            recorded << "inner:" + QString::number(fatal.size());
            // A statement made here cannot bring the guard back.
            BD::AbreConsulta("select n from NOEXISTE");
        });
        BD::AbreConsulta("select count(*) from RELOJES");
        EXPECT_TRUE(recorded.isEmpty());
        BD::AbreConsulta("select n from NOEXISTE where n = ?", {1});
    }
    // Innermost first, then the outer one, each before its message; the
    // inner guard's own failing statement ran the outer guard no second time.
    EXPECT_EQ(recorded, (QStringList{"inner:0", "outer:0"}));
    EXPECT_EQ(fatal.size(), 2);
    BD::AbreConsulta("select n from NOEXISTE");
    EXPECT_EQ(recorded.size(), 2) << "a guard that has gone runs no more";
}

TEST_P(BDTest, AStatementFailingOnceIsRepeatedAfterOnePause)
{
    onPause = [this] {
        if (pauses.size() == 1) {
            db().exec("CREATE TABLE TEMPORAL (N INTEGER)");
            db().exec("INSERT INTO TEMPORAL (N) VALUES (7)");
        }
    };
    BD::RowSet rs = BD::AbreConsulta("select N from temporal where N > ?", {0});
    EXPECT_EQ(pauses, std::vector<int>{3000});
    EXPECT_TRUE(fatal.isEmpty());
    ASSERT_EQ(rs.count(), 1);
    EXPECT_EQ(rs.value("n").toInt(), 7);
}

// A prepared statement runs again and again with new values; the database
// parses it once. After a failure it is prepared afresh, so a statement whose
// table comes back during the pause succeeds at its next attempt.
TEST_P(BDTest, PreparedStatementRunsWithNewValuesAndIsPreparedAfreshAfterAFailure)
{
    ASSERT_TRUE(db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY, T VARCHAR(20))"));
    const auto prepares = [] {
        return BD::PrimerValor("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                               "WHERE VARIABLE_NAME = 'COM_STMT_PREPARE'")
            .toInt();
    };
    // Reading the figure may itself count.
    const int first = mariadb() ? prepares() : 0;
    const int before = mariadb() ? prepares() : 0;
    const int reading = before - first;
    {
        BD::Sentencia inserta("INSERT INTO LOTE (N, T) VALUES (?, ?)");
        BD::Sentencia busca("SELECT T FROM LOTE WHERE N = ? ORDER BY N");
        for (int n = 1; n <= 40; ++n) {
            inserta.abre({n, "t" + QString::number(n)});
            EXPECT_TRUE(busca.existe({n}));
            EXPECT_FALSE(busca.existe({n + 1}));
        }
        BD::RowSet rs = busca.abre({7});
        ASSERT_EQ(rs.count(), 1);
        EXPECT_EQ(rs.value("t").toString(), "t7");
    }
    if (mariadb()) {
        EXPECT_EQ(prepares() - before - reading, 2);
    }
    EXPECT_EQ(db().rows("select count(*), sum(N) from LOTE"), (QList<QVariantList>{{40, 820}}));

    BD::Sentencia inserta("INSERT INTO LOTE (N, T) VALUES (?, ?)");
    inserta.abre({41, "a"});
    ASSERT_TRUE(db().exec("DROP TABLE LOTE"));
    onPause = [this] { db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY, T VARCHAR(20))"); };
    inserta.abre({42, "b"});
    EXPECT_EQ(pauses, std::vector<int>{3000});
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_EQ(db().rows("select N, T from LOTE"), (QList<QVariantList>{{42, "b"}}));
}

// A prepared statement keeps the values bound last; each execution's row
// still holds what it was given: a value equal to the one before, a null
// after a value and back, and the same values after the statement had to be
// prepared afresh.
TEST_P(BDTest, PreparedStatementRowsHoldTheirValuesWhenValuesRepeat)
{
    ASSERT_TRUE(db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY, T VARCHAR(20), K INTEGER)"));
    BD::Sentencia inserta("INSERT INTO LOTE (N, T, K) VALUES (?, ?, ?)");
    inserta.abre({1, "x", 5});
    inserta.abre({2, "x", 5});
    inserta.abre({3, "y", QVariant()});
    inserta.abre({4, "y", 5});
    inserta.abre({5, "5", 5});
    EXPECT_EQ(db().rows("select N, T, K from LOTE where K is not null order by N"),
              (QList<QVariantList>{{1, "x", 5}, {2, "x", 5}, {4, "y", 5}, {5, "5", 5}}));
    EXPECT_EQ(db().rows("select N, T from LOTE where K is null"), (QList<QVariantList>{{3, "y"}}));

    ASSERT_TRUE(db().exec("DROP TABLE LOTE"));
    onPause = [this] { db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY, T VARCHAR(20), K INTEGER)"); };
    inserta.abre({6, "5", 5});
    EXPECT_EQ(pauses, std::vector<int>{3000});
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_EQ(db().rows("select N, T, K from LOTE"), (QList<QVariantList>{{6, "5", 5}}));
}

// An empty text and a null one are different values to a prepared
// statement, though they compare equal as texts: each row holds the one it
// was given.
TEST_P(BDTest, PreparedStatementTellsAnEmptyTextFromANullOne)
{
    ASSERT_TRUE(db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY, T VARCHAR(20))"));
    BD::Sentencia inserta("INSERT INTO LOTE (N, T) VALUES (?, ?)");
    const QVariant values[] = {QString(""), QString(), QString(""), QString("x"), QString(), QVariant()};
    for (int n = 0; n < int(std::size(values)); ++n)
        inserta.abre({n, values[n]});
    EXPECT_EQ(db().rows("select N from LOTE where T is null order by N"), (QList<QVariantList>{{1}, {4}, {5}}));
    EXPECT_EQ(db().rows("select N, T from LOTE where T is not null order by N"),
              (QList<QVariantList>{{0, ""}, {2, ""}, {3, "x"}}));
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_P(BDTest, BatchIsDurableOnlyWhenNoneOfItsStatementsFailed)
{
    ASSERT_TRUE(db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY)"));
    BD::beginBatch();
    BD::AbreConsulta("INSERT INTO LOTE (N) VALUES (?)", {1});
    EXPECT_TRUE(BD::commitBatch());
    EXPECT_EQ(db().rows("select N from LOTE"), (QList<QVariantList>{{1}}));

    // The second insert of 3 fails once; its repeat succeeds, but the batch
    // as a whole is rolled back and reported so.
    onPause = [] { BD::AbreConsulta("DELETE FROM LOTE WHERE N = ?", {3}); };
    BD::beginBatch();
    BD::AbreConsulta("INSERT INTO LOTE (N) VALUES (?)", {2});
    BD::AbreConsulta("INSERT INTO LOTE (N) VALUES (?)", {3});
    BD::AbreConsulta("INSERT INTO LOTE (N) VALUES (?)", {3});
    EXPECT_EQ(pauses, std::vector<int>{3000});
    EXPECT_FALSE(BD::commitBatch());
    EXPECT_EQ(db().rows("select N from LOTE order by N"), (QList<QVariantList>{{1}}));
}

// A commit the database refuses (here a deferred foreign key, checked only
// at the commit) rolls the batch back and says why in the database's words.
TEST_P(BDTest, ACommitThatFailsSaysWhy)
{
    if (mariadb())
        GTEST_SKIP() << "MariaDB checks every constraint at its statement";
    ASSERT_TRUE(db().exec("CREATE TABLE PADRE (N INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db().exec("CREATE TABLE HIJO (N INTEGER REFERENCES PADRE (N) DEFERRABLE INITIALLY DEFERRED)"));
    if (GetParam() == testdb::Backend::Sqlite)
        BD::AbreConsulta("PRAGMA foreign_keys = ON");
    BD::beginBatch();
    BD::AbreConsulta("INSERT INTO HIJO (N) VALUES (?)", {5});
    BD::Failure why;
    EXPECT_FALSE(BD::commitBatch(&why));
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(why.connectionLost);
    if (GetParam() == testdb::Backend::Sqlite) {
        EXPECT_EQ(why.details(), "FOREIGN KEY constraint failed (código 787)");
    } else {
        EXPECT_TRUE(why.text.contains("foreign key")) << why.details().toStdString();
    }
    EXPECT_EQ(db().rows("select N from HIJO"), QList<QVariantList>{});
    // The connection goes on.
    BD::AbreConsulta("INSERT INTO PADRE (N) VALUES (?)", {5});
    EXPECT_EQ(db().rows("select N from PADRE"), (QList<QVariantList>{{5}}));
}

// PostgreSQL's driver sends no savepoint around each statement of a batch:
// the server hands the batch one transaction id, where a savepoint per
// statement would take one more for each insert.
TEST_P(BDTest, APostgreSqlBatchTakesOneTransactionIdWhateverItsStatements)
{
    if (GetParam() != testdb::Backend::PostgreSql)
        GTEST_SKIP() << "transaction ids are PostgreSQL's";
    ASSERT_TRUE(db().exec("CREATE TABLE LOTE (N INTEGER PRIMARY KEY)"));
    const qlonglong before = db().rows("SELECT txid_current()").value(0).value(0).toLongLong();
    BD::beginBatch();
    for (int n = 1; n <= 10; ++n)
        BD::AbreConsulta("INSERT INTO LOTE (N) VALUES (?)", {n});
    EXPECT_TRUE(BD::commitBatch());
    const qlonglong after = db().rows("SELECT txid_current()").value(0).value(0).toLongLong();
    EXPECT_EQ(after - before, 2);
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM LOTE").value(0).value(0).toInt(), 10);
}

TEST_P(BDTest, SerialColumnStepWithAndWithoutTheColumn)
{
    // Without the column: the step adds it, and it holds a 20-character serial.
    ASSERT_TRUE(db().exec("INSERT INTO RELOJES (ID, NOMBRE, SERIALR) VALUES (1, 'Entrada', 'OLD')"));
    BD::CierraBD();
    ASSERT_TRUE(db().exec("ALTER TABLE RELOJES DROP COLUMN SERIALR"));
    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    BD::AbreConsulta("UPDATE RELOJES SET SERIALR = ? WHERE ID = ?", {"ABCDEFGHIJ0123456789", 1});
    EXPECT_EQ(db().rows("select ID, SERIALR from RELOJES"), (QList<QVariantList>{{1, "ABCDEFGHIJ0123456789"}}));

    // With the column, on a fresh open and on a second call on the open
    // connection: the failing step is passed over and the data stays.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            BD::CierraBD();
        EXPECT_TRUE(BD::ConectaBD(db().textoConexion()));
        EXPECT_TRUE(BD::conectado());
        EXPECT_EQ(BD::PrimerValor("select SERIALR from RELOJES where ID = ?", {1}), "ABCDEFGHIJ0123456789");
    }
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_TRUE(pauses.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, BDTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace
