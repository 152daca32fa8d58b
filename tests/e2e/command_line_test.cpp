// The station's options, run as an administrator would.
#include <unistd.h>
#include <QRegularExpression>
#include <QStandardPaths>

#include "Plant.h"

using namespace e2e;

namespace {

// Runs the station's program with one option at a time and compares its exit status, standard
// output and standard error with what an administrator should get. The tests expect 0 for success,
// 1 for a failed check point and 2 for an unknown option. Help and version get a bare
// installation, while the check gets a Plant whose database, settings or terminals are spoiled one
// way per case. Answer carries the result out of run(): its status is empty when the program was
// still running at the end of the wait, and -1 when it crashed.
struct Answer {
    std::optional<int> status;
    QString out;
    QString err;
};

// Waits up to 60 s before collecting the output, so the text is complete for a program that ended.
// One that hangs gives an empty status, which equals no expected value, and is killed when
// `station` goes out of scope. An empty value in `extra` removes that variable from the
// environment.
Answer run(const Installation& inst, const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    // The empty time means the real clock: libfaketime is not preloaded.
    Station station(inst, QString(), extra, arguments);
    Answer r;
    r.status = station.finish(60000);
    r.out = station.output();
    r.err = station.errors();
    return r;
}

class CommandLine : public ::testing::Test {
protected:
    // Runs once before the first test, because the SQL connections and processes used below want
    // an application object.
    static void SetUpTestSuite() { ensureApp(); }
};

TEST_F(CommandLine, HelpAndVersionAnswerWithoutStarting)
{
    // A bare installation has its folders and krvwin.ini but no krvreg.dat, so these options must
    // answer without a configured database.
    Installation inst;
    const Answer help = run(inst, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, std::optional<int>(0));
    // The two paths carry this installation's temporary folders, which shows that the help reports
    // the directories in force and not fixed defaults.
    for (const QString& part :
         {QStringLiteral("Uso: lector-relojes"), QStringLiteral("--check"), QStringLiteral("--status"),
          inst.sys + QStringLiteral("/krvreg.dat"), inst.prog + QStringLiteral("/Marcaciones/"),
          QStringLiteral("KRONVIA_SYSTEM_DIR"), QStringLiteral("KRONVIA_PROGRAM_DIR"), QStringLiteral("NOTIFY_SOCKET"),
          QStringLiteral("Códigos de salida:")})
        EXPECT_TRUE(help.out.contains(part)) << part.toStdString() << "\n" << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Answer version = run(inst, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, std::optional<int>(0));
    // One line is expected: the program name, one space and a version without blanks.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lector-relojes \\S+\\n$")).match(version.out).hasMatch())
        << version.out.toStdString();

    const Answer unknown = run(inst, {QStringLiteral("--leer")});
    EXPECT_EQ(unknown.status, std::optional<int>(2));
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("opción desconocida: --leer"))) << unknown.err.toStdString();
    // None of them started a station: nothing was read, no folder was touched.
    EXPECT_FALSE(QFile::exists(inst.inProg(QStringLiteral("estado-relojes.json"))));
}

TEST_F(CommandLine, CheckNamesEveryPointAndFailsOnAnyOneSayingWhy)
{
    // Declared outside the loop, so one simulated terminal serves all the cases.
    ZkSim zk(QStringLiteral("127.0.8.45"), {QStringLiteral("--generate"), QStringLiteral("10")});
    ASSERT_TRUE(zk.ready());
    // The row with MARCA 0 is answered by the ZK simulator, the one with MARCA 3 by the FK
    // simulator library, so a healthy plant exercises both kinds. Cases that add a clock use ID 3
    // to stay clear of these.
    const QStringList relojes{
        QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.45', 0)"),
        QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Bodega', '127.0.8.46', 3)")};

    struct Case {
        const char* name;
        // Changes a plant that is already prepared, just before the check runs.
        std::function<void(Plant&)> spoil;
        QString failing;     // the one failing point, empty when all hold
        QString reason = {}; // what its line says after the point
    };
    const Case cases[] = {
        {"all hold", [](Plant&) {}, QString()},
        {"no krvreg.dat", [](Plant& p) { QFile::remove(p.inst.registro()); },
         QStringLiteral("/sys/krvreg.dat existe y se puede leer"), QStringLiteral("no existe")},
        {"database file missing", [](Plant& p) { p.inst.setDirdb(p.inst.inProg(QStringLiteral("otra.mdb"))); },
         QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"), QStringLiteral("no existe el archivo /")},
        // A database file without a station table is refused at the open.
        {"database without REGTBL", [](Plant& p) { TestDb(p.db).exec(QStringLiteral("drop table REGTBL")); },
         QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"),
         QStringLiteral("al archivo ") + QDir::tempPath()},
        {"no Marcaciones folder",
         [](Plant& p) { QDir(p.inst.inProg(QStringLiteral("Marcaciones"))).removeRecursively(); },
         QStringLiteral("/prog/Marcaciones existe"), QStringLiteral("no existe")},
        {"FK library that does not load",
         [](Plant& p) {
             // This replaces the whole file, so SYNCNUBELECTOR=0 has to be repeated to keep the
             // cloud step off.
             writeBytes(p.inst.inProg(QStringLiteral("krvwin.ini")),
                        "[CONFIGURACION]\r\nLIBFK=/nada/libfk.so\r\nSYNCNUBELECTOR=0\r\n");
         },
         QStringLiteral("Biblioteca FK /nada/libfk.so se carga"),
         QStringLiteral("No se puede cargar la biblioteca FK /nada/libfk.so: ")},
        {"ZK terminal that refuses its port",
         [](Plant& p) {
             TestDb(p.db).exec(QStringLiteral(
                 "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (3, 1, 'Mudo', '127.0.8.252', 0)"));
         },
         QStringLiteral("Reloj Mudo (127.0.8.252) acepta la conexión en su puerto"),
         QStringLiteral("error de lectura: conexión rechazada")},
        {"FK terminal its library does not know",
         [](Plant& p) {
             TestDb(p.db).exec(QStringLiteral(
                 "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (3, 1, 'Otro FK', '127.0.8.253', 3)"));
         },
         QStringLiteral("Reloj Otro FK (127.0.8.253) acepta la conexión en su puerto"),
         QStringLiteral("la biblioteca FK no conectó con el reloj en el puerto 5005 (FK_ConnectNet devolvió 0)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plant for each case keeps one fault from leaking into the next.
        Plant plant;
        plant.prepare(relojes, false);
        const QProcessEnvironment fk = plant.fkTerminal(QStringLiteral("127.0.8.46"), "200,2024-05-03 08:00:00,1,0\n");
        // Must follow prepare(), which writes krvreg.dat, krvwin.ini and the tables and would undo
        // the fault.
        c.spoil(plant);
        // Taken after the spoiling, so that a later difference can come from the check alone. A
        // removed krvreg.dat reads as empty bytes.
        const QByteArray registro = readBytes(plant.inst.registro());
        const QString clocks = QStringLiteral("select * from RELOJES order by ID");
        // The temporary connection closes at the end of this statement, so the test holds no
        // connection to the database while the station runs.
        const QStringList rowsBefore = TestDb(plant.db).rows(clocks);

        const Answer check = run(plant.inst, {QStringLiteral("--check")}, fk);
        const QStringList lines = check.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList failed = lines.filter(QRegularExpression(QStringLiteral("^FALLO ")));
        EXPECT_EQ(check.status, std::optional<int>(c.failing.isEmpty() ? 0 : 1)) << check.out.toStdString();
        if (c.failing.isEmpty()) {
            EXPECT_TRUE(failed.isEmpty()) << check.out.toStdString();
            for (const QString& point :
                 {QStringLiteral("OK    Base de datos"), QStringLiteral("OK    Tabla RELOJES"),
                  QStringLiteral("OK    Tabla REGTBL"), QStringLiteral("admite escritura"),
                  QStringLiteral("libfksim.so se carga"),
                  QStringLiteral("OK    Reloj Planta (127.0.8.45) responde al eco"),
                  QStringLiteral("OK    Reloj Planta (127.0.8.45) acepta la conexión en su puerto"),
                  QStringLiteral("OK    Reloj Bodega (127.0.8.46) acepta la conexión en su puerto")})
                EXPECT_TRUE(check.out.contains(point)) << point.toStdString() << "\n" << check.out.toStdString();
        } else {
            // An assertion that stops the test, since first() on an empty list is invalid.
            ASSERT_FALSE(failed.isEmpty()) << check.out.toStdString();
            // One fault may make later points fail too, so just the first FALLO line is compared.
            // For the missing krvreg.dat it must contain "/sys/krvreg.dat existe y se puede leer:
            // no existe".
            EXPECT_TRUE(failed.first().contains(c.failing + QStringLiteral(": ") + c.reason))
                << check.out.toStdString();
        }
        // The check changes nothing: a plain location stays plain, the
        // terminals' rows keep their last reading, no cycle ran.
        EXPECT_EQ(readBytes(plant.inst.registro()), registro);
        EXPECT_EQ(TestDb(plant.db).rows(clocks), rowsBefore);
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 Planta.txt"))));
    }
}

// Outside the service a user without CAP_NET_RAW, whose group the kernel
// keeps from unprivileged ping sockets, cannot send the echo: the check says
// so and what allows it. A network namespace of the test's own has the
// kernel's default range ("1 0", no group), and the capability is dropped.
TEST_F(CommandLine, AnEchoThatCannotGoOutSaysWhyAndWhatAllowsIt)
{
    // Without root or the tools the test is skipped, not failed, since the situation cannot be
    // built.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root, unshare and setpriv (util-linux) for a network namespace without CAP_NET_RAW";
    Plant plant;
    plant.prepare({QStringLiteral(
                      "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.47', 0)")},
                  false);
    // Station starts the program directly and leaves no room for a wrapper, so the process and its
    // environment are set up here by hand.
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KRONVIA_SYSTEM_DIR"), plant.inst.sys);
    env.insert(QStringLiteral("KRONVIA_PROGRAM_DIR"), plant.inst.prog);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), plant.inst.root.path());
    check.setProcessEnvironment(env);
    // unshare makes the network namespace, then setpriv drops the capability and runs the station
    // in its place. Both sets matter: when root executes a program, the kernel grants it what is
    // in the bounding set or the inheritable set, so a capability left in either would come back.
    check.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-net_raw"),
                 QStringLiteral("--inh-caps=-net_raw"), binary("lector-relojes"), QStringLiteral("--check")});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 1) << out.toStdString() << check.readAllStandardError().toStdString();
    // The group is 0 because the test runs as root, and the suggested range "0 0" admits exactly
    // that group. The text must match through the end of the line.
    EXPECT_TRUE(out.contains(QStringLiteral(
        "FALLO Reloj Planta (127.0.8.47) responde al eco: no se puede enviar el eco: el grupo 0 de este proceso no está en "
        "net.ipv4.ping_group_range (\"1 0\") y el proceso no tiene CAP_NET_RAW. El servicio la recibe de su unidad "
        "(AmbientCapabilities=CAP_NET_RAW); fuera de él, sysctl -w net.ipv4.ping_group_range=\"0 0\" admite el grupo\n")))
        << out.toStdString();
}

} // namespace
