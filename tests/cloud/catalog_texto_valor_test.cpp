// The text form of database values: the same stored value reads the same on
// SQLite (text dates and times, 64-bit integers, doubles) and on MariaDB and
// PostgreSQL over ODBC (dates, times, bits and decimals of their own types).
#include <QSqlDatabase>
#include "cloud/TextoValor.h"
#include "tests/cloud/CatalogFixture.h"

using namespace nubetest;

namespace {

struct Caso {
    const char* nombre;
    const char* tipoSqlite; // column type and value as SQLite keeps them
    const char* valorSqlite;
    const char* tipoMariaDb; // column type and value as a server keeps them
    const char* valorMariaDb;
    const char* tipoPostgreSql; // where PostgreSQL keeps it otherwise (nullptr: as MariaDB)
    const char* valorPostgreSql;
    const char* texto;
};

const Caso kCasos[] = {
    {"Null", "INTEGER", "NULL", "DATE", "NULL", nullptr, nullptr, ""},
    {"Text", "VARCHAR(20)", "'Pe\u00f1a & 7 '", "VARCHAR(20)", "'Pe\u00f1a & 7 '", nullptr, nullptr, "Pe\u00f1a & 7 "},
    {"NumericText", "VARCHAR(20)", "'007'", "VARCHAR(20)", "'007'", nullptr, nullptr, "007"},
    {"Integer", "INTEGER", "-5", "INT", "-5", nullptr, nullptr, "-5"},
    {"BigInteger", "INTEGER", "123456789012", "BIGINT", "123456789012", nullptr, nullptr, "123456789012"},
    {"YesNo", "INTEGER", "1", "BIT(1)", "1", "BOOLEAN", "'1'", "1"},
    {"NoAsTinyint", "INTEGER", "0", "TINYINT(1)", "0", "SMALLINT", nullptr, "0"},
    {"WholeDouble", "REAL", "8.0", "DOUBLE", "8", "DOUBLE PRECISION", nullptr, "8"},
    {"Fraction", "REAL", "2.5", "DOUBLE", "2.5", "DOUBLE PRECISION", nullptr, "2.5"},
    {"Decimal", "REAL", "12.5", "DECIMAL(10,2)", "12.50", nullptr, nullptr, "12.5"},
    {"RoundedAt15Digits", "REAL", "0.30000000000000004", "DOUBLE", "0.30000000000000004", "DOUBLE PRECISION", nullptr,
     "0.3"},
    {"Date", "VARCHAR(8)", "'20241205'", "DATE", "'2024-12-05'", nullptr, nullptr, "20241205"},
    {"Time", "VARCHAR(5)", "'07:05'", "TIME", "'07:05:00'", nullptr, nullptr, "07:05"},
    {"TimeWithSeconds", "VARCHAR(8)", "'07:05:30'", "TIME", "'07:05:30'", nullptr, nullptr, "07:05:30"},
    {"DateTime", "VARCHAR(20)", "'20241205 07:05:30'", "DATETIME", "'2024-12-05 07:05:30'", "TIMESTAMP", nullptr,
     "20241205 07:05:30"},
    {"DateTimeAtMidnight", "VARCHAR(8)", "'20241205'", "DATETIME", "'2024-12-05 00:00:00'", "TIMESTAMP", nullptr,
     "20241205"},
    {"TimeOnDayZero", "VARCHAR(5)", "'07:05'", "DATETIME", "'1899-12-30 07:05:00'", "TIMESTAMP", nullptr, "07:05"},
};

class TextoValor : public CatalogoTest {};

TEST_P(TextoValor, OneFormOnEveryBackend)
{
    const bool servidor = testdb::isServer(GetParam());
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nombre);
        const char* tipo = servidor ? c.tipoMariaDb : c.tipoSqlite;
        const char* valor = servidor ? c.valorMariaDb : c.valorSqlite;
        if (GetParam() == testdb::Backend::PostgreSql && c.tipoPostgreSql)
            tipo = c.tipoPostgreSql;
        if (GetParam() == testdb::Backend::PostgreSql && c.valorPostgreSql)
            valor = c.valorPostgreSql;
        ASSERT_TRUE(db().exec("DROP TABLE IF EXISTS valores"));
        ASSERT_TRUE(db().exec(QStringLiteral("CREATE TABLE valores (v %1)").arg(QString::fromUtf8(tipo))));
        ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO valores (v) VALUES (%1)").arg(QString::fromUtf8(valor))));
        BD::RowSet filas = BD::AbreConsulta("SELECT v FROM valores");
        ASSERT_FALSE(filas.eof());
        EXPECT_EQ(cloud::textoValor(filas.value("v")), c.texto);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TextoValor, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

// Types no table of the station yields, but other drivers hand back.
TEST(TextoValorTipos, BooleansBytesAndSinglePrecision)
{
    EXPECT_EQ(cloud::textoValor(QVariant(true)), "1");
    EXPECT_EQ(cloud::textoValor(QVariant(false)), "0");
    EXPECT_EQ(cloud::textoValor(QVariant(QByteArray("Pe\xf1"
                                                    "a"))),
              "Pe\u00f1a");
    EXPECT_EQ(cloud::textoValor(QVariant(0.1f)), "0.1");
}

} // namespace
