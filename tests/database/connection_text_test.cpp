// How stored connection texts map to the drivers of this platform.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "database/ConnectionText.h"

namespace {

using Driver = BD::Target::Driver;

// resolveTarget picks the driver from the form of the text: a bare path or a Jet provider with a
// Data Source opens as SQLite, while an ODBC driver text or an MSDASQL provider goes to ODBC.
// Another provider, a Jet text that names no file and an empty text all give Driver::None.
TEST(ConnectionTextTest, Mapping)
{
    struct Case {
        QString texto;
        Driver driver;
        // What the driver is given to open: a trimmed, unquoted path for SQLite, a plain ODBC text
        // for ODBC. OLE DB keys are translated on the way, so "User ID=krv;Password=x" becomes
        // "UID=krv;PWD=x", and a Data Source under MSDASQL becomes a DSN. An ODBC password stays
        // in this field.
        QString database;
        // The same target without its password, an ODBC text being wrapped in the Extended
        // Properties of MSDASQL.1. Removing the password must respect braces: PWD={a;b}};c} is a
        // single value in which }} stands for a literal brace, so a cut at the first semicolon
        // would leave the rest of the password in the text.
        QString reported;
    };
    const Case cases[] = {
        {"/var/lib/kronvia/krv.sqlite", Driver::Sqlite, "/var/lib/kronvia/krv.sqlite", "/var/lib/kronvia/krv.sqlite"},
        {"  /datos/krv.mdb ", Driver::Sqlite, "/datos/krv.mdb", "/datos/krv.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/datos/KRV.MDB;Jet OLEDB:Database Password=clave;",
         Driver::Sqlite, "/datos/KRV.MDB", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/datos/KRV.MDB"},
        {"provider=microsoft.jet.oledb.4.0;data source=\"/datos/mi base.mdb\";Persist Security Info=False",
         Driver::Sqlite, "/datos/mi base.mdb", "Provider=microsoft.jet.oledb.4.0;Data Source=/datos/mi base.mdb"},
        {"Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Password=clave;Option=3;",
         Driver::Odbc,
         "Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Password=clave;Option=3",
         "Provider=MSDASQL.1;Extended Properties=\"Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Option=3\""},
        {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;PWD={a;b}};c};DATABASE=krv", Driver::Odbc,
         "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;PWD={a;b}};c};DATABASE=krv",
         "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;DATABASE=krv\""},
        {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={MariaDB Unicode};Server=h;PWD=x;\"",
         Driver::Odbc, "Driver={MariaDB Unicode};Server=h;PWD=x",
         "Provider=MSDASQL.1;Extended Properties=\"Driver={MariaDB Unicode};Server=h\""},
        {"Provider=MSDASQL;DSN=kronvia;User ID=krv;Password=x", Driver::Odbc, "DSN=kronvia;UID=krv;PWD=x",
         "Provider=MSDASQL.1;Extended Properties=\"DSN=kronvia;UID=krv\""},
        {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=kronvia", Driver::Odbc, "DSN=kronvia",
         "Provider=MSDASQL.1;Extended Properties=\"DSN=kronvia\""},
        {"Provider=SQLOLEDB.1;Data Source=servidor;Initial Catalog=krv", Driver::None, "", ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=x", Driver::None, "", ""},
        {"", Driver::None, "", ""},
    };
    for (const Case& c : cases) {
        const BD::Target t = BD::resolveTarget(c.texto);
        EXPECT_EQ(t.driver, c.driver) << c.texto.toStdString();
        // The empty strings in these rows only fill the struct. Nothing here fixes what database
        // and reported hold when no driver was found.
        if (c.driver == Driver::None)
            continue;
        EXPECT_EQ(t.database, c.database) << c.texto.toStdString();
        EXPECT_EQ(t.reported, c.reported) << c.texto.toStdString();
    }
}

// Each driver's time-outs are added unless the text sets them; a data source
// counts as the driver the ODBC manager lists for it.
TEST(ConnectionTextTest, NetworkTimeoutsOfEachDriver)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[krvpg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\n[krvmaria]\nDriver=MariaDB Unicode\n");
    // Closing flushes the buffered text, so both sections are on disk before a DSN is looked up.
    ini.close();
    // unixODBC takes the user's data sources from the file this variable names. It must be set
    // before odbcFamily runs, because "DSN=krvpg" says nothing about its driver and only the
    // Driver entry of that section leads to PostgreSql.
    qputenv("ODBCINI", ini.fileName().toLocal8Bit());
    const QString maria = "Driver={MariaDB Unicode};Server=127.0.0.1;Database=krv";
    const QString pg = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=krv";
    const struct {
        QString texto;
        BD::OdbcFamily family;
        // A setting present in the text wins, whatever its case: read_timeout=5 stays and only the
        // write and connect limits are appended. For PostgreSQL the missing options are merged
        // inside an existing pqopt, so tcp_user_timeout=5000 is kept and keepalives_count=4 and
        // connect_timeout=30 join it within the braces. A closing semicolon is not doubled, and
        // the Other family gets its text back unchanged.
        QString bounded;
    } cases[] = {
        {maria, BD::OdbcFamily::MariaDb, maria + ";READ_TIMEOUT=30;WRITE_TIMEOUT=30;CONN_TIMEOUT=30"},
        {"Driver={MySQL ODBC 5.3 Unicode Driver};Server=h;read_timeout=5;", BD::OdbcFamily::MariaDb,
         "Driver={MySQL ODBC 5.3 Unicode Driver};Server=h;read_timeout=5;WRITE_TIMEOUT=30;CONN_TIMEOUT=30"},
        {"Driver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so;Server=h", BD::OdbcFamily::MariaDb,
         "Driver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so;Server=h;READ_TIMEOUT=30;WRITE_TIMEOUT=30;CONN_TIMEOUT=30"},
        {"DSN=krvmaria;UID=krv", BD::OdbcFamily::MariaDb,
         "DSN=krvmaria;UID=krv;READ_TIMEOUT=30;WRITE_TIMEOUT=30;CONN_TIMEOUT=30"},
        {pg, BD::OdbcFamily::PostgreSql,
         pg + ";KeepaliveTime=10;KeepaliveInterval=5;pqopt={keepalives_count=4 tcp_user_timeout=30000 connect_timeout=30}"},
        {"Driver={PostgreSQL ANSI};KeepaliveTime=60;pqopt={sslmode=disable tcp_user_timeout=5000}",
         BD::OdbcFamily::PostgreSql,
         "Driver={PostgreSQL ANSI};KeepaliveTime=60;pqopt={sslmode=disable tcp_user_timeout=5000 keepalives_count=4 connect_timeout=30};"
         "KeepaliveInterval=5"},
        {"Driver={PostgreSQL Unicode};pqopt={};Server=h", BD::OdbcFamily::PostgreSql,
         "Driver={PostgreSQL Unicode};pqopt={keepalives_count=4 tcp_user_timeout=30000 connect_timeout=30};Server=h;KeepaliveTime=10;"
         "KeepaliveInterval=5"},
        {"DSN=krvpg", BD::OdbcFamily::PostgreSql,
         "DSN=krvpg;KeepaliveTime=10;KeepaliveInterval=5;pqopt={keepalives_count=4 tcp_user_timeout=30000 connect_timeout=30}"},
        {"Driver={SQL Server};Server=h", BD::OdbcFamily::Other, "Driver={SQL Server};Server=h"},
        {"DSN=nadie", BD::OdbcFamily::Other, "DSN=nadie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texto.toStdString());
        EXPECT_EQ(BD::odbcFamily(c.texto), c.family);
        // The expected family is passed rather than the detected one, so a detection error fails
        // the check above without also upsetting this one.
        EXPECT_EQ(BD::withTimeouts(c.texto, c.family), c.bounded);
    }
    // The variable would otherwise outlive the test and point later lookups at a file that goes
    // away with the temporary directory.
    qunsetenv("ODBCINI");
}

// The PostgreSQL driver rolls a transaction back as a whole on a failure,
// unless the text chooses its own level.
TEST(ConnectionTextTest, TransactionRollbackUnlessTheTextChoosesALevel)
{
    const QString server = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=krv";
    const struct {
        QString texto;
        // The suffix after 7.4 is the driver's rollback level, and -1 is added only when the text
        // has no protocol key of its own. The short key A1 counts as one, and so does
        // "protocol=7.4" with no level. "Protocol=1" inside a braced password is part of a value,
        // so the default is still added there.
        QString expected;
    } cases[] = {
        {server, server + ";Protocol=7.4-1"},
        {server + ";Protocol=7.4-2", server + ";Protocol=7.4-2"},
        {server + ";protocol=7.4", server + ";protocol=7.4"},
        {server + ";A1=7.4-0", server + ";A1=7.4-0"},
        {server + ";PWD={a;Protocol=1}", server + ";PWD={a;Protocol=1};Protocol=7.4-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BD::withTransactionRollback(c.texto), c.expected) << c.texto.toStdString();
}

// The answer depends on a password key with a value, not on the letters appearing somewhere:
// "Database=PWD" and an empty "PWD=" both give false. The key is found in any case and also inside
// the quoted Extended Properties.
TEST(ConnectionTextTest, HoldsPassword)
{
    const struct {
        const char* texto;
        bool holds;
    } cases[] = {
        {"Driver={MariaDB Unicode};Server=127.0.0.1;UID=krv;PWD=s3creto", true},
        {"Driver={PostgreSQL Unicode};Server=db;Uid=krv;pwd={a;b}}c}", true},
        {"Provider=MSDASQL.1;Password=x;Data Source=krvdsn", true},
        {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={MariaDB Unicode};PWD=x\"", true},
        {"Driver={MariaDB Unicode};Server=127.0.0.1;UID=krv;PWD=", false},
        {"Driver={MariaDB Unicode};Server=127.0.0.1;Database=PWD", false},
        {"Provider=MSDASQL.1;Extended Properties=\"DSN=krvdsn\"", false},
        {"/var/lib/kronvia/krv.sqlite", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BD::holdsPassword(QString::fromLatin1(c.texto)), c.holds) << c.texto;
}

} // namespace
