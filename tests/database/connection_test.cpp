// Which connection texts open which database, and how the kind of the open
// connection shapes the statements.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "tests/database/TestDatabases.h"

namespace {

class ConnectionKindTest : public testdb::DatabaseTest {};

struct KindCase {
    const char* name;
    QString texto;
    bool servidor;
    QString reportedStart; // the reported text begins with this
};

QString serverPassword(const QString& odbc)
{
    const qsizetype at = odbc.indexOf("PWD=", 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : odbc.mid(at + 4).section(';', 0, 0);
}

TEST_P(ConnectionKindTest, KindFollowsTheReportedTextAndDecidesTheDateDelimiter)
{
    QTemporaryDir dsnDir;
    ASSERT_TRUE(db().exec("INSERT INTO REGTBL (EMPCDG, FCHREG, HRAREG) VALUES (7, '2024/05/03', '14:07')"));
    const QString t = db().textoConexion();
    std::vector<KindCase> cases;
    if (GetParam() == testdb::Backend::Sqlite) {
        const QString mdb = db().folder() + "/krv.mdb";
        ASSERT_TRUE(QFile::copy(t, mdb));
        cases = {
            {"bare path", t, false, t},
            {"Jet file with MDB in its path",
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdb + ";Jet OLEDB:Database Password=secreto;", false,
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdb},
            // No MDB in the path: the kind test counts it as a server.
            {"Jet file without MDB in its path", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + t, true,
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + t},
        };
    } else {
        QString windowsName = t;
        windowsName.replace("{MariaDB Unicode}", "{MySQL ODBC 5.3 Unicode Driver}")
            .replace("{PostgreSQL Unicode}", "{PostgreSQL ANSI}");
        // A data source name of the ODBC manager, as ADO texts name it.
        QString dsnEntry = "[krvdsn]\n";
        for (const QString& pair : t.split(';', Qt::SkipEmptyParts)) {
            const QString key = pair.section('=', 0, 0);
            if (key.compare("UID", Qt::CaseInsensitive) == 0 || key.compare("PWD", Qt::CaseInsensitive) == 0)
                continue;
            dsnEntry += QString(pair).remove('{').remove('}') + "\n";
            // The PostgreSQL driver reads the server of a data source under a name of its own.
            if (key.compare("Server", Qt::CaseInsensitive) == 0)
                dsnEntry += "Servername=" + pair.section('=', 1) + "\n";
        }
        QFile ini(dsnDir.filePath("odbc.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(dsnEntry.toUtf8());
        ini.close();
        qputenv("ODBCINI", ini.fileName().toLocal8Bit());
        const QString uid = t.section("UID=", 1).section(';', 0, 0);
        cases = {
            {"ODBC driver text", t + ";", true, "Provider=MSDASQL.1;"},
            {"ODBC bridge provider", "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"" + t + "\"",
             true, "Provider=MSDASQL.1;"},
            {"Windows name of the MySQL driver, or the ANSI PostgreSQL driver", windowsName, true,
             "Provider=MSDASQL.1;"},
            {"ODBC data source through the bridge provider",
             "Provider=MSDASQL.1;Persist Security Info=False;User ID=" + uid + ";Password=" + serverPassword(t)
                 + ";Data Source=krvdsn",
             true, "Provider=MSDASQL.1;Extended Properties=\"UID=" + uid + ";DSN=krvdsn\""},
        };
    }
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(BD::ConectaBD(c.texto));
        EXPECT_EQ(BD::esServidor(), c.servidor);
        EXPECT_TRUE(BD::textoConexion().startsWith(c.reportedStart)) << BD::textoConexion().toStdString();
        EXPECT_FALSE(BD::textoConexion().contains("secreto"));
        if (!serverPassword(t).isEmpty()) {
            EXPECT_FALSE(BD::textoConexion().contains(serverPassword(t)));
        }
        // '##' is a text of two "#" as written, and one quote once each "#" became "'".
        EXPECT_EQ(BD::PrimerValor("select '##' as v"), c.servidor ? "'" : "##");
        if (c.servidor) {
            EXPECT_EQ(BD::PrimerValor("select count(*) from REGTBL where FCHREG = #2024/05/03# and HRAREG = #14:07#"),
                      "1");
        }
        // Bound values keep their "#", and their letters beyond ASCII.
        EXPECT_EQ(BD::PrimerValor("select ? as v", {"#x# Pe\u00f1a"}), "#x# Pe\u00f1a");
        BD::CierraBD();
        EXPECT_FALSE(BD::conectado());
    }
    qunsetenv("ODBCINI");
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionKindTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

TEST(ConnectionTest, TextsThatCannotBeOpenedGiveFalse)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("falta.mdb");
    const QString jet = dir.filePath("jet.mdb");
    QFile file(jet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4076, '\0'));
    file.close();
    const QString cases[] = {
        "",
        missing,
        jet,
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + jet,
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missing,
        "Provider=Microsoft.Jet.OLEDB.4.0;",
        "Provider=SQLOLEDB.1;Data Source=servidor;Initial Catalog=krv;User ID=sa;Password=x",
        "Driver={No Such Driver};Server=127.0.0.1;Database=krv",
        "Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;Database=krv;UID=krv;PWD=x",
    };
    for (const QString& texto : cases) {
        EXPECT_FALSE(BD::ConectaBD(texto)) << texto.toStdString();
        EXPECT_FALSE(BD::conectado());
        EXPECT_EQ(BD::textoConexion(), "");
    }
    EXPECT_FALSE(QFileInfo::exists(missing)); // a missing file is not created
}

// The real pauses and the real end of the program: three pauses of three
// seconds, then the message on standard error and a failed exit.
TEST(ConnectionTest, WithoutAHandlerAFinalFailureEndsTheProcessAfterNineSeconds)
{
    QString why;
    auto db = testdb::FreshDatabase::create(testdb::Backend::Sqlite, &why);
    ASSERT_TRUE(db) << why.toStdString();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EXIT(
        {
            BD::ConectaBD(db->textoConexion());
            BD::AbreConsulta("select * from NOEXISTE");
        },
        ::testing::ExitedWithCode(1),
        "Se ha perdido la conexi.+n con la base de datos, revise su conexi.+n de red\\. \\(1\\)");
    EXPECT_GE(timer.elapsed(), 9000);
}

} // namespace
