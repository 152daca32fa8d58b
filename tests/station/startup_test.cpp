#include <gtest/gtest.h>

#include "database/BD.h"
#include "database/Schema.h"
#include "station/Startup.h"
#include "StationFixture.h"

using namespace stationtest;

namespace {

TEST(Startup, LoadsTheScheduleTextsUnvalidatedWithTheirDefaults)
{
    ensureApp();
    QTemporaryDir sys, prog;
    qputenv("KRONVIA_SYSTEM_DIR", sys.path().toUtf8());
    qputenv("KRONVIA_PROGRAM_DIR", prog.path().toUtf8());
    const QString file = prog.path() + QStringLiteral("/base.mdb");
    ASSERT_TRUE(BD::crearEsquema(file));
    writeBytes(sys.path() + QStringLiteral("/krvreg.dat"), "[REGISTRO]\r\nDIRDB=" + file.toUtf8() + "\r\n");

    struct Case {
        const char* lector;   // Lector.ini, or nullptr for none
        const char* cada;
        const char* desde;
    };
    const Case cases[] = {
        {nullptr, "1", "0"},
        {"[LECTOR]\r\nCADA=15\r\nDESDE=6\r\n", "15", "6"},
        {"[LECTOR]\r\nDESDE=6.5\r\n", "1", "6.5"},
        {"[LECTOR]\r\nCADA=0\r\nDESDE=veinte\r\n", "0", "veinte"},
        {"[OTRA]\r\nCADA=15\r\n", "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lector ? c.lector : "no Lector.ini");
        QFile::remove(prog.path() + QStringLiteral("/Lector.ini"));
        if (c.lector)
            writeBytes(prog.path() + QStringLiteral("/Lector.ini"), c.lector);
        const station::StartupResult r = station::Arranque();
        ASSERT_TRUE(r.ok) << r.failure.toStdString();
        EXPECT_EQ(r.cada, QString::fromLatin1(c.cada));
        EXPECT_EQ(r.desde, QString::fromLatin1(c.desde));
        BD::CierraBD();
    }
}

TEST(Startup, WrapsABarePathWithTheConfiguredPassword)
{
    EXPECT_EQ(station::TextoConexion(QStringLiteral("/datos/base.mdb"), QStringLiteral("clave")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=/datos/base.mdb;"
                             "Jet OLEDB:Database Password=clave;"));
    for (const char* used : {"Provider=SQLOLEDB;Data Source=srv", "Driver={MariaDB Unicode};Server=127.0.0.1"})
        EXPECT_EQ(station::TextoConexion(QString::fromLatin1(used), QStringLiteral("clave")), QString::fromLatin1(used));
    // Only the spelling "Provider" makes a provider text at this step.
    EXPECT_TRUE(station::TextoConexion(QStringLiteral("PROVIDER=X"), QStringLiteral("k")).startsWith(QStringLiteral("Provider=Microsoft.Jet")));
}

} // namespace
