// The schema holds what the station's statements read and write, and a row
// reads back the same on every backend.
#include <QStringList>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "database/Schema.h"
#include "tests/database/ConnectedTest.h"

namespace {

// Rows are written and read through BD as the station does it, while db() gives the tests a direct
// way to the same database. A station statement that fails leaves its message in fatal, which is
// why the tests end by checking that it is empty.
class SchemaTest : public testdb::ConnectedTest {
protected:
    // The first row of a statement run by the station, each value in its text form.
    QStringList firstRow(const QString& sql, const QVariantList& params = {})
    {
        // A statement that yields no row, such as an UPDATE, gives an empty list, so the same
        // helper serves for statements run only for their effect.
        BD::RowSet rs = BD::AbreConsulta(sql, params);
        QStringList row;
        for (int i = 0; !rs.eof() && i < rs.fieldCount(); ++i)
            row << rs.value(i).toString();
        // A NULL turns into an empty string here and can no longer be told from empty text; a test
        // that cares has to ask the RowSet itself.
        return row;
    }
};

// The punch import's statements: duplicate test on employee, date and
// minute, insert with bound values, and the upload's updates of SYNC.
TEST_P(SchemaTest, PunchRowsReadTheSameOnEveryBackend)
{
    const QString existe = "select EMPCDG from REGTBL where EMPCDG = ? and FCHREG = ? and HRAREG = ?";
    // SYNC is left out on purpose of the column list, so a new punch starts with NULL there, which
    // is what the upload's query selects as pending.
    const QString inserta =
        "INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    EXPECT_FALSE(BD::ExisteRegistro(existe, {123, "2024/05/03", "14:07"}));
    BD::AbreConsulta(inserta, {-1, "2024/05/03", "14:07", 1, 123, 0, "Entrada Pr", "N", "S", "2405031407", "App", 0});
    EXPECT_TRUE(BD::ExisteRegistro(existe, {123, "2024/05/03", "14:07"}));
    EXPECT_TRUE(BD::ExisteRegistro(existe, {"123", "2024/05/03", "14:07"})); // a code read from a file as text
    // This and the next two checks change one key value at a time, the minute, the date and the
    // employee, so a comparison that ignored any of the three would be caught.
    EXPECT_FALSE(BD::ExisteRegistro(existe, {123, "2024/05/03", "14:08"}));
    EXPECT_FALSE(BD::ExisteRegistro(existe, {123, "2024/05/04", "14:07"}));
    EXPECT_FALSE(BD::ExisteRegistro(existe, {124, "2024/05/03", "14:07"}));

    // The values stand in the column order of the select below, not of the table. The last, empty
    // one is the SYNC that the insert never set.
    const QStringList row = {"-1", "2024/05/03", "14:07",      "1",   "123", "0", "Entrada Pr",
                             "N",  "S",          "2405031407", "App", "0",   ""};
    const QString todo =
        "select KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG, SYNC from REGTBL";
    EXPECT_EQ(firstRow(todo), row);
    // The text form above cannot separate NULL from an empty string, so the null is checked on the
    // value itself.
    EXPECT_TRUE(BD::AbreConsulta(todo).value("SYNC").isNull());

    BD::AbreConsulta("UPDATE REGTBL SET SYNC = ? WHERE EMPCDG = ? AND FCHREG = ? AND HRAREG = ?",
                     {4711, 123, "2024/05/03", "14:07"});
    EXPECT_EQ(firstRow("select SYNC from REGTBL"), QStringList{"4711"});
    BD::AbreConsulta("UPDATE REGTBL SET SYNC=NULL");
    // Counting with IS NULL lets the server confirm that the column was really cleared, and that
    // the table still holds just the one punch.
    EXPECT_EQ(firstRow("select count(*) from REGTBL where SYNC IS NULL"), QStringList{"1"});
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join("\n").toStdString();
}

TEST_P(SchemaTest, TheStationsQueriesRunOnTheSchema)
{
    // One row or more for each table, with codes that fit together for the joins further down:
    // employee 123 is in both REGTBL and EMPTBL, and the punch's MNTCDG 'Entrada' equals the
    // clock's NOMBRE. TMRCTBL gets two rows that differ only in DIRMRC, so its grouped query must
    // give minimum 0, maximum 1 and count 2.
    const char* filas[] = {
        "INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, LECTURA, UFECHA, SERIALR, OPCION, PUERTO, BORRAAUTO, VELOCIDAD, PUERTORED, USUARIO) "
        "VALUES (1, 2, 'Entrada', '127.0.0.5', 0, 1, '2405031407', 'ZK0001', 1, 4370, 0, 9600, 4370, 'admin')",
        "INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) "
        "VALUES (-1, '2024/05/03', '14:07', 1, 123, 0, 'Entrada', 'N', 'S', '2405031410', 'App', 0)",
        "INSERT INTO EMPTBL (EMPCDG, EMPNBR, CIACDG, ESACDG, DOCCDG, EMPIDENT, DPTCDG, CRGCDG, ACTIVO, CCOSTO, EXTRAS, FESTIVOS, SUELDO, EMPJRN, CATCDG) "
        "VALUES (123, 'Ana Peña', 1, 2, 'CC', '79123456', 10, 20, 'A', 30, 1, 0, 1500.5, 5, 7)",
        "INSERT INTO ciatbl (CIACDG, CIANBR, CIANIT) VALUES (1, 'Acme', '900123456')",
        "INSERT INTO esatbl (CIACDG, CIANBR) VALUES (2, 'Sede Norte')",
        "INSERT INTO dpttbl (DPTCDG, DPTNBR) VALUES (10, 'Ventas')",
        "INSERT INTO crgtbl (DPTCDG, CRGCDG, CRGNBR) VALUES (10, 20, 'Vendedor')",
        "INSERT INTO csttbl (CSTCDG, CSTNBR, CSTACT) VALUES (30, 'Tienda', 'A')",
        "INSERT INTO jrntbl (JRNCDG, DIASEM, JRNNBR, JRNACT, JRNNOC, HRANUM, JRNEXA, HRAEST, ESACDG, JRNHRAINI, JRNHRAFIN, JRNHRADES, HRAMIN) "
        "VALUES (5, 2, 'Diurna', 'A', 0, 0, 1, '00:10', 2, '08:00', '17:00', '01:00', 480)",
        "INSERT INTO JRNEMPTBL (EMPCDG, HRACDG, HRADIF) VALUES (123, 5, 15)",
        "INSERT INTO AUTOEXTRAS (CIACDG, EMPCDG, FECHA, HORAS, OBSERVACION, AUTOR, AUTORFECHA) VALUES (1, 123, '20241205', 2.5, 'Inventario', 'jefe', '20241204')",
        "INSERT INTO TMRCTBL (KRVMRC, CDGMRC, NBRMRC, DIRMRC) VALUES (1, 'E', 'Entrada', 0)",
        "INSERT INTO TMRCTBL (KRVMRC, CDGMRC, NBRMRC, DIRMRC) VALUES (1, 'E', 'Entrada', 1)",
        "INSERT INTO cattbl (CATCDG, CATNBR, EXTRAS) VALUES (7, 'Operario', 1)",
        "INSERT INTO FLTTBL (CIACDG, EMPCDG, FLTFCH, FLTEXT, FLTFES, FLTOBS, HRAENT, HRASAL, HRADES, CCOSTO, HRAPEN, JRNNOC, JRNEXA, HRAMIN, CANT) "
        "VALUES (1, 123, '2024/12/05', 1, 0, 'Llegó tarde', '08:15', '17:00', '01:00', 30, '00:15', 0, 1, 480, 1)",
        "INSERT INTO USRTBL (CIACDG, USRCDG, USRCLV, USRNBR, TIPCDG, USRACT, USRESA, PERMISOS) VALUES (1, 'ana', 'x1y2', 'Ana', 1, 1, 2, '1111')",
        "INSERT INTO EMPHUELLATBL (EMPCDG, DEDO, TEMPLATE) VALUES (123, 6, 'SUZSUzIx')",
    };
    // A missing row would make many of the later comparisons fail for the wrong reason, so the
    // test stops at the first insert that does not go in.
    for (const char* sql : filas)
        ASSERT_TRUE(db().exec(sql)) << sql;

    struct Case {
        const char* sql;
        QVariantList params;
        QStringList first; // the first row's values, in column order
    };
    // The order matters. The UPDATE moves UFECHA from 2405031407 to 2405031500, and the selects on
    // relojes after it expect the new value. The "select *" rows also fix the number and order of
    // the columns, so adding or moving a column in one of those tables means changing its row
    // here.
    const Case cases[] = {
        {"select count(id) as n from relojes", {}, {"1"}},
        {"select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes",
         {},
         {"1", "2", "Entrada", "127.0.0.5", "1", "0"}},
        {"UPDATE RELOJES SET LECTURA = ?, UFECHA = ? WHERE IP = ?", {1, "2405031500", "127.0.0.5"}, {}},
        {"select LECTURA, UFECHA from relojes where IP = ?", {"127.0.0.5"}, {"1", "2405031500"}},
        {"select ID from relojes where NOMBRE = ?", {"ENTRADA"}, {"1"}}, // texts compare regardless of case
        {"select * from esatbl", {}, {"2", "Sede Norte"}},
        {"select * from dpttbl", {}, {"10", "Ventas"}},
        {"select * from crgtbl", {}, {"10", "20", "Vendedor"}},
        {"select * from csttbl", {}, {"30", "Tienda", "A"}},
        {"select distinct jrncdg,jrnnbr,jrnact,jrnnoc,hranum,jrnexa,hraest,esacdg from jrntbl",
         {},
         {"5", "Diurna", "A", "0", "0", "1", "00:10", "2"}},
        {"SELECT JRNCDG, DIASEM, JRNHRAINI, JRNHRAFIN, JRNHRADES, HRAMIN FROM JRNTBL",
         {},
         {"5", "2", "08:00", "17:00", "01:00", "480"}},
        {"SELECT EMPCDG, HRACDG, HRADIF FROM JRNEMPTBL ORDER BY EMPCDG, HRACDG", {}, {"123", "5", "15"}},
        {"SELECT CIACDG, EMPCDG, FECHA, HORAS, OBSERVACION, AUTOR, AUTORFECHA FROM AUTOEXTRAS;",
         {},
         {"1", "123", "20241205", "2.5", "Inventario", "jefe", "20241204"}},
        {"SELECT KRVMRC, NBRMRC, MIN(DIRMRC) AS D1,MAX(DIRMRC) AS D2,COUNT(DIRMRC) AS DC FROM TMRCTBL GROUP BY KRVMRC, NBRMRC",
         {},
         {"1", "Entrada", "0", "1", "2"}},
        {"select * from cattbl", {}, {"7", "Operario", "1"}},
        {"select * from emptbl",
         {},
         {"123", "Ana Peña", "1", "2", "CC", "79123456", "10", "20", "A", "30", "1", "0", "1500.5", "5", "7"}},
        {"SELECT CIACDG, EMPCDG, FLTFCH, FLText, FLTFES, FLTOBS, HRAENT, HRASAL, HRADES, CCOSTO, HRAPEN, JRNNOC, JRNEXA, HRAMIN, CANT FROM FLTTBL",
         {},
         {"1", "123", "2024/12/05", "1", "0", "Llegó tarde", "08:15", "17:00", "01:00", "30", "00:15", "0", "1", "480",
          "1"}},
        {"select * from relojes  ORDER BY ID",
         {},
         {"1", "2", "Entrada", "127.0.0.5", "0", "1", "2405031500", "ZK0001", "1", "4370", "0", "9600", "4370",
          "admin"}},
        {"select CIACDG, USRCDG, USRCLV, USRNBR, TIPCDG, USRACT, USRESA, PERMISOS from USRTBL",
         {},
         {"1", "ana", "x1y2", "Ana", "1", "1", "2", "1111"}},
        {"SELECT EMPCDG, DEDO, TEMPLATE FROM EMPHUELLATBL ORDER BY EMPCDG, DEDO", {}, {"123", "6", "SUZSUzIx"}},
        {"select DISTINCT REGTBL.EMPCDG from REGTBL INNER JOIN EMPTBL ON REGTBL.EMPCDG=EMPTBL.EMPCDG WHERE (SYNC IS NULL OR SYNC <0) and REGTBL.EMPCDG IS NOT NULL",
         {},
         {"123"}},
        {"select REGTBL.EMPCDG, FCHREG, HRAREG, KRVCDG, ORIREG, RELOJES.SERIALR from REGTBL LEFT JOIN RELOJES ON RELOJES.NOMBRE = REGTBL.MNTCDG "
         "WHERE REGTBL.EMPCDG = ? AND (SYNC IS NULL OR SYNC < 0)",
         {123},
         {"123", "2024/05/03", "14:07", "-1", "0", "ZK0001"}},
        {"select CIANIT from ciatbl", {}, {"900123456"}},
        {"select SerialR from relojes", {}, {"ZK0001"}},
    };
    // Each statement runs once, in array order, and a mismatch does not stop the ones after it.
    for (const Case& c : cases)
        EXPECT_EQ(firstRow(c.sql, c.params), c.first) << c.sql;
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join("\n").toStdString();
}

// Fingerprint templates run to several kilobytes of text.
TEST_P(SchemaTest, LongTemplatesAreCopiedWhole)
{
    QString plantilla;
    // Each round adds a digit and a letter, "0A", "1B" and so on up to "9J", then "0K", which
    // makes 6000 characters in all. A column or a read buffer that cut the text short would show
    // in the comparison.
    for (int i = 0; i < 3000; ++i)
        plantilla += QString::number(i % 10) + QChar('A' + i % 26);
    // The text can be pasted into the SQL as it is because it holds only digits and capital
    // letters, with no quote to escape.
    ASSERT_TRUE(db().exec("INSERT INTO EMPHUELLATBL (EMPCDG, DEDO, TEMPLATE) VALUES (123, 6, '" + plantilla + "')"));
    // The second copy goes in as a bound value through the station, so both ways of writing are
    // covered. Its three extra characters tell the two rows apart.
    BD::AbreConsulta("INSERT INTO EMPHUELLATBL (EMPCDG, DEDO, TEMPLATE) VALUES (?, ?, ?)", {123, 7, plantilla + "+/="});
    BD::RowSet rs = BD::AbreConsulta("SELECT EMPCDG, DEDO, TEMPLATE FROM EMPHUELLATBL ORDER BY EMPCDG, DEDO");
    // The reads below need both rows, and the ORDER BY puts finger 6 before finger 7.
    ASSERT_EQ(rs.count(), 2);
    EXPECT_EQ(rs.value("TEMPLATE").toString(), plantilla);
    rs.moveNext();
    // The lower-case name must find the same column as "TEMPLATE" did above.
    EXPECT_EQ(rs.value("template").toString(), plantilla + "+/=");
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

// Only the statement texts are examined, so this test needs no connection and covers the three
// dialects even where a server cannot be reached.
TEST(SchemaFileTest, EveryTableHasItsStatementOnEveryBackend)
{
    const QStringList tables = {"RELOJES", "REGTBL", "EMPTBL", "ciatbl",      "esatbl",     "dpttbl",
                                "crgtbl",  "csttbl", "jrntbl", "JRNEMPTBL",   "AUTOEXTRAS", "TMRCTBL",
                                "cattbl",  "FLTTBL", "USRTBL", "EMPHUELLATBL"};
    for (BD::SchemaDialect dialect :
         {BD::SchemaDialect::Sqlite, BD::SchemaDialect::MariaDb, BD::SchemaDialect::PostgreSql}) {
        const QStringList statements = BD::schemaStatements(dialect);
        // The match is case-sensitive and runs from the start of the statement to the opening
        // parenthesis, so the names must be written as the schema writes them, and a longer name
        // with the same beginning does not count.
        for (const QString& t : tables)
            EXPECT_EQ(statements.filter(QRegularExpression("^CREATE TABLE " + t + " \\(")).size(), 1)
                << t.toStdString();
        // The index covers the three columns that the punch import's duplicate test compares.
        EXPECT_EQ(statements.filter("CREATE INDEX IDX_REGTBL_EMPFCHHRA ON REGTBL (EMPCDG, FCHREG, HRAREG)").size(), 1);
    }
}

} // namespace
