/*
 * Checks what station start-up takes from its settings files, how it builds the connection text,
 * and which permissions it leaves on krvreg.dat. The tests that call Arranque() first point the
 * system and program directories at temporary ones and write the files there. Each call is
 * followed by CierraBD(), so that no case runs on the database connection of the one before.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QFile>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "database/BD.h"
#include "database/Schema.h"
#include "station/Startup.h"
#include "support/DirWin.h"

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
    // krvreg.dat in the system directory leads to the database; Lector.ini, with the schedule,
    // sits in the program directory.
    writeBytes(sys.path() + QStringLiteral("/krvreg.dat"), "[REGISTRO]\r\nDIRDB=" + file.toUtf8() + "\r\n");

    struct Case {
        const char* lector; // Lector.ini, or nullptr for none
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
        // Removed first, so that the nullptr case does not find the file of an earlier one.
        QFile::remove(prog.path() + QStringLiteral("/Lector.ini"));
        if (c.lector)
            writeBytes(prog.path() + QStringLiteral("/Lector.ini"), c.lector);
        const station::StartupResult r = station::Arranque();
        ASSERT_TRUE(r.ok) << r.failure.toStdString();
        EXPECT_EQ(r.cada, QString::fromLatin1(c.cada));
        // "veinte" and an interval of "0" come through untouched; the grid rule gives them a
        // meaning later, counting them as start hour 0 and interval 1.
        EXPECT_EQ(r.desde, QString::fromLatin1(c.desde));
        BD::CierraBD();
    }
}

TEST(Startup, WrapsABarePathWithTheConfiguredPassword)
{
    EXPECT_EQ(station::TextoConexion(QStringLiteral("/datos/base.mdb"), QStringLiteral("clave")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=/datos/base.mdb;"
                             "Jet OLEDB:Database Password=clave;"));
    // Text that already names a provider or driver is returned as it is, and the password argument
    // is not added to it.
    for (const char* used : {"Provider=SQLOLEDB;Data Source=srv", "Driver={MariaDB Unicode};Server=127.0.0.1"})
        EXPECT_EQ(station::TextoConexion(QString::fromLatin1(used), QStringLiteral("clave")),
                  QString::fromLatin1(used));
    // Only the spelling "Provider" makes a provider text at this step.
    EXPECT_TRUE(station::TextoConexion(QStringLiteral("PROVIDER=X"), QStringLiteral("k"))
                    .startsWith(QStringLiteral("Provider=Microsoft.Jet")));
}

// krvreg.dat holding a password, plain or scrambled, loses every permission
// beyond the owner's and, for the station's own group, reading.
TEST(Startup, KrvregHoldingAPasswordIsKeptFromOtherUsers)
{
    ensureApp();
    QTemporaryDir sys, prog;
    qputenv("KRONVIA_SYSTEM_DIR", sys.path().toUtf8());
    qputenv("KRONVIA_PROGRAM_DIR", prog.path().toUtf8());
    const QString registro = sys.path() + QStringLiteral("/krvreg.dat");
    const QByteArray odbc = "Driver={Sin Driver};Server=127.0.0.1;UID=krv;PWD=s3creto";
    // Any group id other than the one the process runs under will do.
    const gid_t otherGroup = ::getegid() + 1;
    struct Case {
        const char* name;
        QByteArray registro;
        bool ownGroup; // else a group the station does not run as
        mode_t before;
        mode_t after;
    };
    // Permissions are only taken away. With a password the old mode is masked with 0640 for the
    // station's own group and 0600 for another: 0664 becomes 0640, 0604 becomes 0600, and 0400
    // stays. Without a password 0644 is left alone.
    const Case cases[] = {
        {"plain ODBC text, other group", "[REGISTRO]\r\nDIRDB=" + odbc + "\r\n", false, 0644, 0600},
        {"plain ODBC text, own group", "[REGISTRO]\r\nDIRDB=" + odbc + "\r\n", true, 0664, 0640},
        {"scrambled ODBC text", {}, false, 0666, 0600},
        {"file password", "[REGISTRO]\r\nDIRDB=/datos/base.mdb\r\nCLAVEDB=otra\r\n", true, 0604, 0600},
        {"tighter already", {}, true, 0400, 0400},
        {"no password", "[REGISTRO]\r\nDIRDB=/datos/base.mdb\r\n", false, 0644, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(registro);
        if (c.registro.isEmpty()) // the scrambled form of the ODBC text
            DirWin::EscribeINI(registro, "REGISTRO", "DIRDB", DirWin::OcultaTexto(QString::fromLatin1(odbc)));
        else
            writeBytes(registro, c.registro);
        // Skips this case only; the rows with the station's own group still run for an ordinary
        // user.
        if (!c.ownGroup && ::getuid() != 0) {
            std::printf("skipped \"%s\": only root can give a file to another group\n", c.name);
            continue;
        }
        ASSERT_EQ(::chown(QFile::encodeName(registro).constData(), -1, c.ownGroup ? ::getegid() : otherGroup), 0);
        // Set explicitly because the mode of a newly written file depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(registro).constData(), c.before), 0);
        // The result is not checked, as only the file's mode matters here.
        station::Arranque();
        BD::CierraBD();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(registro).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
    }
}

} // namespace
