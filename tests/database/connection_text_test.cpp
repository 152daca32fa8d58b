// How stored connection texts map to the drivers of this platform.
#include <gtest/gtest.h>

#include "database/ConnectionText.h"

namespace {

using Driver = BD::Target::Driver;

TEST(ConnectionTextTest, Mapping)
{
    struct Case {
        QString texto;
        Driver driver;
        QString database;
        QString reported;
    };
    const Case cases[] = {
        {"/var/lib/kronvia/krv.sqlite", Driver::Sqlite, "/var/lib/kronvia/krv.sqlite", "/var/lib/kronvia/krv.sqlite"},
        {"  /datos/krv.mdb ", Driver::Sqlite, "/datos/krv.mdb", "/datos/krv.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/datos/KRV.MDB;Jet OLEDB:Database Password=clave;", Driver::Sqlite,
         "/datos/KRV.MDB", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/datos/KRV.MDB"},
        {"provider=microsoft.jet.oledb.4.0;data source=\"/datos/mi base.mdb\";Persist Security Info=False", Driver::Sqlite,
         "/datos/mi base.mdb", "Provider=microsoft.jet.oledb.4.0;Data Source=/datos/mi base.mdb"},
        {"Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Password=clave;Option=3;", Driver::Odbc,
         "Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Password=clave;Option=3",
         "Provider=MSDASQL.1;Extended Properties=\"Driver={MySQL ODBC 5.3 Unicode Driver};Server=127.0.0.1;Database=krv;User=root;Option=3\""},
        {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;PWD={a;b}};c};DATABASE=krv", Driver::Odbc,
         "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;PWD={a;b}};c};DATABASE=krv",
         "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;UID=krv;DATABASE=krv\""},
        {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={MariaDB Unicode};Server=h;PWD=x;\"", Driver::Odbc,
         "Driver={MariaDB Unicode};Server=h;PWD=x",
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
        if (c.driver == Driver::None)
            continue;
        EXPECT_EQ(t.database, c.database) << c.texto.toStdString();
        EXPECT_EQ(t.reported, c.reported) << c.texto.toStdString();
    }
}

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
