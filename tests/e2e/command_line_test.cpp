// The station's options, run as an administrator would.
#include <QRegularExpression>

#include "Plant.h"

using namespace e2e;

namespace {

struct Answer {
    std::optional<int> status;
    QString out;
    QString err;
};

Answer run(const Installation& inst, const QStringList& arguments)
{
    Station station(inst, QString(), QProcessEnvironment(), arguments);
    Answer r;
    r.status = station.finish(60000);
    r.out = station.output();
    r.err = station.errors();
    return r;
}

class CommandLine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApp(); }
};

TEST_F(CommandLine, HelpAndVersionAnswerWithoutStarting)
{
    Installation inst;
    const Answer help = run(inst, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, std::optional<int>(0));
    for (const QString& part : {QStringLiteral("Uso: lector-relojes"), QStringLiteral("--check"), QStringLiteral("--status"),
                                inst.sys + QStringLiteral("/krvreg.dat"), inst.prog + QStringLiteral("/Marcaciones/"),
                                QStringLiteral("KRONVIA_SYSTEM_DIR"), QStringLiteral("KRONVIA_PROGRAM_DIR"),
                                QStringLiteral("NOTIFY_SOCKET"), QStringLiteral("Códigos de salida:")})
        EXPECT_TRUE(help.out.contains(part)) << part.toStdString() << "\n" << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Answer version = run(inst, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, std::optional<int>(0));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lector-relojes \\S+\\n$")).match(version.out).hasMatch()) << version.out.toStdString();

    const Answer unknown = run(inst, {QStringLiteral("--leer")});
    EXPECT_EQ(unknown.status, std::optional<int>(2));
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("opción desconocida: --leer"))) << unknown.err.toStdString();
    // None of them started a station: nothing was read, no folder was touched.
    EXPECT_FALSE(QFile::exists(inst.inProg(QStringLiteral("estado-relojes.json"))));
}

TEST_F(CommandLine, CheckNamesEveryPointAndFailsOnAnyOne)
{
    ZkSim zk(QStringLiteral("127.0.8.45"), {QStringLiteral("--generate"), QStringLiteral("10")});
    ASSERT_TRUE(zk.ready());
    const QString planta = QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.45', 0)");

    struct Case {
        const char* name;
        std::function<void(Plant&)> spoil;
        QString failing;     // the one failing point, empty when all hold
        QString detail = {}; // a line that says why, where the point has one
    };
    const Case cases[] = {
        {"all hold", [](Plant&) {}, QString()},
        {"no krvreg.dat", [](Plant& p) { QFile::remove(p.inst.registro()); }, QStringLiteral("/sys/krvreg.dat existe y se puede leer")},
        {"database file missing", [](Plant& p) { p.inst.setDirdb(p.inst.inProg(QStringLiteral("otra.mdb"))); },
         QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"),
         QStringLiteral("      Base de datos: no existe el archivo ")},
        {"database without REGTBL",
         [](Plant& p) { TestDb(p.db).exec(QStringLiteral("drop table REGTBL")); }, QStringLiteral("Tabla REGTBL en la base de datos")},
        {"no Marcaciones folder",
         [](Plant& p) { QDir(p.inst.inProg(QStringLiteral("Marcaciones"))).removeRecursively(); },
         QStringLiteral("/prog/Marcaciones existe")},
        {"FK library that does not load",
         [](Plant& p) {
             writeBytes(p.inst.inProg(QStringLiteral("krvwin.ini")), "[CONFIGURACION]\r\nLIBFK=/nada/libfk.so\r\nSYNCNUBELECTOR=0\r\n");
         },
         QStringLiteral("Biblioteca FK /nada/libfk.so: ")},
        {"terminal that refuses its port",
         [](Plant& p) {
             TestDb(p.db).exec(QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Mudo', '127.0.8.252', 0)"));
         },
         QStringLiteral("Reloj Mudo (127.0.8.252) acepta la conexión en su puerto")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant plant;
        plant.prepare({planta}, false);
        c.spoil(plant);
        const QByteArray registro = readBytes(plant.inst.registro());
        const QString clocks = QStringLiteral("select * from RELOJES order by ID");
        const QStringList rowsBefore = TestDb(plant.db).rows(clocks);

        const Answer check = run(plant.inst, {QStringLiteral("--check")});
        const QStringList lines = check.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList failed = lines.filter(QRegularExpression(QStringLiteral("^FALLO ")));
        EXPECT_EQ(check.status, std::optional<int>(c.failing.isEmpty() ? 0 : 1)) << check.out.toStdString();
        if (c.failing.isEmpty()) {
            EXPECT_TRUE(failed.isEmpty()) << check.out.toStdString();
            for (const QString& point : {QStringLiteral("OK    Base de datos"), QStringLiteral("OK    Tabla RELOJES"),
                                         QStringLiteral("OK    Tabla REGTBL"), QStringLiteral("admite escritura"),
                                         QStringLiteral("libfksim.so se carga"),
                                         QStringLiteral("OK    Reloj Planta (127.0.8.45) responde al eco"),
                                         QStringLiteral("OK    Reloj Planta (127.0.8.45) acepta la conexión en su puerto")})
                EXPECT_TRUE(check.out.contains(point)) << point.toStdString() << "\n" << check.out.toStdString();
        } else {
            ASSERT_FALSE(failed.isEmpty()) << check.out.toStdString();
            EXPECT_TRUE(failed.first().contains(c.failing)) << check.out.toStdString();
            if (!c.detail.isEmpty()) {
                EXPECT_TRUE(lines.value(lines.indexOf(failed.first()) + 1).startsWith(c.detail)) << check.out.toStdString();
            }
        }
        // The check changes nothing: a plain location stays plain, the
        // terminals' rows keep their last reading, no cycle ran.
        EXPECT_EQ(readBytes(plant.inst.registro()), registro);
        EXPECT_EQ(TestDb(plant.db).rows(clocks), rowsBefore);
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 Planta.txt"))));
    }
}

} // namespace
