#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include "Databases.h"
#include "E2e.h"
#include "OwnServer.h"
#include "support/DirWin.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

const QString kSinBase = QStringLiteral("No es posible conectar con la base de datos!");
const QString kYaAbierta = QStringLiteral("La aplicación ya está abierta");
const QString kSinOcultar = QStringLiteral("no cabe en su forma oculta y queda escrita sin ocultar");

// A database with the schema and one clock that refuses connections, so that
// a started station shows in its log that it reached the database.
void prepareDatabase(const QString& connectionText, bool odbc)
{
    QString error;
    ASSERT_TRUE(BD::crearEsquema(connectionText, &error)) << error.toStdString();
    TestDb db(odbc ? connectionText : connectionText, odbc);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(db.exec(
        QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Nadie', '127.0.7.250', 0)")))
        << db.error().toStdString();
}

QString storedDirdb(const Installation& inst)
{
    return DirWin::LeeINI(inst.registro(), QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), QString());
}

class Startup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApp(); }
    Installation inst;
};

// A started station: it keeps running, reads its clock list from the database,
// and a SIGTERM ends it cleanly.
void expectRunningOnItsDatabase(Station& station)
{
    EXPECT_TRUE(station.waitForError(QStringLiteral("Reloj Nadie desconectado!"), 40000))
        << station.errors().toStdString();
    EXPECT_TRUE(station.errors().contains(QStringLiteral("Leyendo relojes: 1")));
    EXPECT_FALSE(station.errors().contains(kSinBase));
    EXPECT_TRUE(station.running());
}

TEST_F(Startup, FailuresShowTheirMessageAndEndTheProgram)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const Installation&)> prepare; // krvreg.dat content, or empty for none
        bool rewritten;                                         // DIRDB stored back scrambled
    };
    const Case cases[] = {
        {"no krvreg.dat", [](const Installation&) { return QByteArray(); }, false},
        {"no DIRDB key", [](const Installation&) { return QByteArray("[REGISTRO]\r\nOTRA=1\r\n"); }, false},
        {"plain .accdb path is not taken as plain",
         [](const Installation& i) {
             const QString file = i.inProg(QStringLiteral("base.accdb"));
             EXPECT_TRUE(BD::crearEsquema(file));
             return "[REGISTRO]\r\nDIRDB=" + file.toLatin1() + "\r\n";
         },
         false},
        {"PROVIDER in capitals is scrambled, then taken as a path",
         [](const Installation& i) {
             const QString file = i.inProg(QStringLiteral("base.mdb"));
             EXPECT_TRUE(BD::crearEsquema(file));
             return "[REGISTRO]\r\nDIRDB=PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.toLatin1() + "\r\n";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i;
        const QByteArray registro = c.prepare(i);
        if (!registro.isEmpty())
            writeBytes(i.registro(), registro);
        const QString plain = storedDirdb(i);

        Station station(i);
        EXPECT_EQ(station.finish(30000), std::optional<int>(1));
        EXPECT_TRUE(station.errors().contains(kSinBase)) << station.errors().toStdString();
        if (c.rewritten) {
            const QString stored = storedDirdb(i);
            EXPECT_EQ(stored.size(), 501);
            EXPECT_EQ(DirWin::RevelaTexto(stored), plain);
        } else {
            EXPECT_EQ(readBytes(i.registro()), registro);
        }
    }
}

// A database file that SQLite finds damaged, or that lacks the station's
// tables, ends the start at once with a message that says so, and stays as
// it was: no journal mode or column is written into it.
TEST_F(Startup, DamagedOrForeignDatabaseFileIsRefusedAtOnce)
{
    const QString sound = inst.inProg(QStringLiteral("sana.mdb"));
    prepareDatabase(sound, false);
    const QByteArray schema = readBytes(sound);
    ASSERT_GT(schema.size(), 8192);
    QByteArray garbage(20000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    // The file's header and first page whole, the clock table's page (the
    // second, as the schema creates it first) overwritten.
    const QByteArray damagedPage = schema.left(4096) + garbage.left(4096) + schema.mid(8192);
    const QByteArray otherTables = [&] {
        const QString other = inst.inProg(QStringLiteral("otra.mdb"));
        TestDb db(other);
        EXPECT_TRUE(db.exec(QStringLiteral("create table RELOJES (ID integer)")));
        return readBytes(other);
    }();
    const QString damaged = QStringLiteral("El archivo de la base de datos está dañado!");
    const QString withoutTables = QStringLiteral("La base de datos no tiene las tablas de la aplicación!");
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
        QString reason; // after "Base de datos: " and the file's name
    } cases[] = {
        {"zero-length file", QByteArray(), withoutTables,
         QStringLiteral(" le faltan tablas de la estación: RELOJES, REGTBL")},
        {"garbage bytes", garbage, damaged, QStringLiteral(" está dañado: file is not a database (código 26)")},
        {"a damaged page", damagedPage, damaged, QStringLiteral(" está dañado: *** in database main *** Page 2: ")},
        {"another program's database", otherTables, withoutTables,
         QStringLiteral(" le faltan tablas de la estación: REGTBL")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i;
        const QString file = i.inProg(QStringLiteral("base.mdb"));
        writeBytes(file, c.bytes);
        i.setDirdb(file);
        QElapsedTimer started;
        started.start();
        Station station(i);
        EXPECT_EQ(station.finish(30000), std::optional<int>(1));
        EXPECT_LT(started.elapsed(), 3000);
        const QString err = station.errors();
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
        const QString article = c.message == damaged ? QStringLiteral("el archivo ") : QStringLiteral("al archivo ");
        EXPECT_TRUE(err.contains(QStringLiteral("Base de datos: ") + article + file + c.reason)) << err.toStdString();
        EXPECT_FALSE(err.contains(kSinBase)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("revise su conexión de red"))) << err.toStdString();
        EXPECT_EQ(readBytes(file), c.bytes);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    }
}

TEST_F(Startup, PlainDatabasePathIsScrambledOnceAndUsed)
{
    const QString file = inst.inProg(QStringLiteral("Base.MdB"));
    prepareDatabase(file, false);
    inst.setDirdb(file);

    Station station(inst);
    expectRunningOnItsDatabase(station);
    EXPECT_TRUE(station.holdsOpen(file));
    const QString stored = storedDirdb(inst);
    EXPECT_NE(stored, file);
    EXPECT_EQ(DirWin::RevelaTexto(stored), file);

    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));

    // The second start reads the scrambled value and leaves it as it is.
    const QByteArray scrambled = readBytes(inst.registro());
    Station again(inst);
    expectRunningOnItsDatabase(again);
    EXPECT_EQ(readBytes(inst.registro()), scrambled);
}

TEST_F(Startup, PlainLocationTooLongToScrambleIsUsedAndKept)
{
    // Letters high in the code page, shifted by their position, pass 255: the
    // scrambled form cannot hold this location.
    const QString file = inst.inProg(QString(150, QLatin1Char('z')) + QStringLiteral(".mdb"));
    prepareDatabase(file, false);
    inst.setDirdb(file);
    const QByteArray registro = readBytes(inst.registro());

    Station station(inst);
    expectRunningOnItsDatabase(station);
    EXPECT_TRUE(station.holdsOpen(file));
    EXPECT_EQ(readBytes(inst.registro()), registro);
    EXPECT_EQ(station.errors().count(kSinOcultar), 1) << station.errors().toStdString();
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
}

// The same start on each database server the station runs on.
class ServerStartup : public Startup, public ::testing::WithParamInterface<testdb::Backend> {
protected:
    // A fresh database with the schema and a clock on the test server, in
    // `own`; the test is skipped or failed when there is none.
    void serverDatabase(const QString& name, QString* own)
    {
        QString odbc;
        testdb::requireServer(GetParam(), &odbc);
        if (IsSkipped() || HasFatalFailure())
            return;
        *own = freshServerDatabase(odbc, name);
        ASSERT_FALSE(own->isEmpty()) << "cannot create a database on the test server";
        prepareDatabase(*own, true);
    }
};

TEST_P(ServerStartup, OdbcTextReachesTheServer)
{
    QString own;
    serverDatabase(QStringLiteral("krv_e2e_station"), &own);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const QString& texto :
         {own, QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\"").arg(own)}) {
        SCOPED_TRACE(texto.left(30).toStdString());
        inst.setDirdb(texto);
        Station station(inst);
        expectRunningOnItsDatabase(station);
        // Stored scrambled, or as it stands where it is too long to scramble.
        const QString stored = storedDirdb(inst);
        EXPECT_TRUE(stored == texto || DirWin::RevelaTexto(stored) == texto);
        EXPECT_EQ(station.errors().contains(kSinOcultar), stored == texto) << station.errors().toStdString();
        // It holds the password: no one but its owner and group reads it.
        EXPECT_EQ(QFile::permissions(inst.registro())
                      & (QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                         | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
        // The station has no way to show its secret, and does not.
        EXPECT_FALSE(station.errors().contains(QStringLiteral("PWD=")));
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    }
}

// A connection the server refuses, or a server that is not there, ends the
// start with its message; the driver's reason goes to standard error, and no
// password (right or wrong) appears anywhere.
TEST_P(ServerStartup, AConnectionThatCannotBeOpenedSaysWhyWithoutThePassword)
{
    QString own;
    serverDatabase(QStringLiteral("krv_e2e_refused"), &own);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString password = own.section(QStringLiteral("PWD="), 1).section(QLatin1Char(';'), 0, 0);
    ASSERT_FALSE(password.isEmpty());
    const QString wrong = QStringLiteral("Mal") + password.left(6);
    const bool mariadb = GetParam() == testdb::Backend::MariaDb;
    const struct {
        const char* name;
        QString texto;
        const char* reason;
    } cases[] = {
        {"wrong password", QString(own).replace(QStringLiteral("PWD=") + password, QStringLiteral("PWD=") + wrong),
         mariadb ? "Access denied for user 'krv'" : "password authentication failed for user \"krv\""},
        {"wrong password in braces",
         QString(own).replace(QStringLiteral("PWD=") + password,
                              QStringLiteral("PWD={") + wrong + QStringLiteral(";x}}y}")),
         mariadb ? "Access denied for user 'krv'" : "password authentication failed for user \"krv\""},
        {"server down", QString(own).replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1")),
         mariadb ? "Can't connect to server on '127.0.0.1'" : "Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inst.setDirdb(c.texto);
        Station station(inst);
        EXPECT_EQ(station.finish(30000), std::optional<int>(1));
        const QString errors = station.errors();
        EXPECT_TRUE(errors.contains(kSinBase)) << errors.toStdString();
        // One line of reason, right before the message.
        const QString reason = errors.mid(errors.indexOf(QStringLiteral("Base de datos: ")));
        EXPECT_TRUE(reason.section(QLatin1Char('\n'), 0, 0).contains(QString::fromUtf8(c.reason)))
            << errors.toStdString();
        EXPECT_TRUE(reason.section(QLatin1Char('\n'), 1, 1).endsWith(kSinBase)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(password));
        EXPECT_FALSE(errors.contains(wrong));
        EXPECT_FALSE(errors.contains(QStringLiteral("x}y")));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerStartup, ::testing::ValuesIn(testdb::serverBackends()), testdb::backendName);

TEST_F(Startup, StatementThatKeepsFailingEndsTheProgramWithItsMessage)
{
    // A clock table without the clock columns: the start succeeds, the first
    // cycle's clock count fails three times.
    const QString file = inst.inProg(QStringLiteral("base.mdb"));
    {
        TestDb db(file);
        ASSERT_TRUE(db.exec(QStringLiteral("create table RELOJES (X integer)")));
        ASSERT_TRUE(db.exec(QStringLiteral("create table REGTBL (X integer)")));
    }
    inst.setDirdb(file);

    Station station(inst);
    EXPECT_EQ(station.finish(60000), std::optional<int>(1));
    EXPECT_TRUE(station.errors().contains(
        QStringLiteral("Se ha perdido la conexión con la base de datos, revise su conexión de red. (")))
        << station.errors().toStdString();
    EXPECT_FALSE(station.errors().contains(kSinBase));
}

TEST_F(Startup, SecondCopyIsRefusedWhileTheFirstRuns)
{
    const QString file = inst.inProg(QStringLiteral("base.mdb"));
    prepareDatabase(file, false);
    inst.setDirdb(file);

    auto first = std::make_unique<Station>(inst);
    expectRunningOnItsDatabase(*first);

    // The same installation however its system directory is spelt.
    const QString link = inst.root.path() + QStringLiteral("/enlace");
    ASSERT_TRUE(QFile::link(inst.sys, link));
    for (const QString& spelling :
         {inst.sys, inst.sys + QStringLiteral("/"), link, inst.prog + QStringLiteral("/../sys")}) {
        SCOPED_TRACE(spelling.toStdString());
        QProcessEnvironment env;
        env.insert(QStringLiteral("KRONVIA_SYSTEM_DIR"), spelling);
        Station second(inst, QString(), env);
        EXPECT_EQ(second.finish(20000), std::optional<int>(1));
        EXPECT_TRUE(second.errors().contains(kYaAbierta)) << second.errors().toStdString();
        EXPECT_FALSE(second.errors().contains(QStringLiteral("Leyendo relojes")));
    }

    if (::geteuid() == 0) {
        // Another user's copy sees the same claim.
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KRONVIA_SYSTEM_DIR"), inst.sys);
        env.insert(QStringLiteral("KRONVIA_PROGRAM_DIR"), inst.prog);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"));
        other.setProcessEnvironment(env);
        other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), binary("lector-relojes")});
        ASSERT_TRUE(other.waitForFinished(20000));
        EXPECT_EQ(other.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(other.readAllStandardError()).contains(kYaAbierta));
    }
    EXPECT_TRUE(first->running());

    // A killed station leaves no claim behind.
    first->kill();
    Station third(inst);
    expectRunningOnItsDatabase(third);
}

// A MariaDB server whose table names are case-sensitive cannot serve the
// station's mixed-case statements: the start ends with the connection
// message, and the reason names the server setting.
TEST_F(Startup, CaseSensitiveMariaDbEndsTheStartNamingTheSetting)
{
    QString running;
    testdb::requireServer(testdb::Backend::MariaDb, &running); // the MariaDB cases run at all
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcessEnvironment caseSensitive;
    caseSensitive.insert(QStringLiteral("KRV_MARIADB_LOWER_CASE"), QStringLiteral("0"));
    OwnMariaDb server(caseSensitive);
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    const QString odbc = server.odbc();
    {
        TestDb db(odbc, true); // the server's database has the station's tables
        ASSERT_TRUE(db.exec(QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) "
                                           "values (1, 1, 'Nadie', '127.0.7.250', 0)")))
            << db.error().toStdString();
    }
    inst.setDirdb(odbc);

    Station station(inst);
    EXPECT_EQ(station.finish(30000), std::optional<int>(1));
    const QString errors = station.errors();
    EXPECT_TRUE(errors.contains(QStringLiteral("lower_case_table_names=0"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(kSinBase)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Leyendo relojes")));
    EXPECT_FALSE(errors.contains(odbc.section(QStringLiteral("PWD="), 1)));
}

} // namespace
