// The real station, offscreen: one reading cycle over two simulated ZK
// terminals, the import, and the cloud step against the service simulator.
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "database/Schema.h"
#include "support/DirWin.h"
#include "tests/cloud/NubeSim.h"
#include "tests/e2e/Databases.h"
#include "tests/e2e/E2e.h"

using namespace nubetest;

namespace {

// The same run with the service answering a catalogue list and "procesar"
// with 2 MB on one line each: the window shows a part, the run goes on.
class EstacionConNube : public ::testing::TestWithParam<bool> {};

TEST_P(EstacionConNube, EveryPunchReachesTheServiceOnceAndSyncHoldsTheReplies)
{
    // Terminals of their own for each variant, so that both may run at once.
    const QString porteriaIp = GetParam() ? "127.0.12.61" : "127.0.0.61";
    const QString bodegaIp = GetParam() ? "127.0.12.62" : "127.0.0.62";
    aseguraApp();
    e2e::Installation inst;
    const QString base = inst.inProg("base.mdb");
    QString error;
    ASSERT_TRUE(BD::crearEsquema(base, &error)) << error.toStdString();
    {
        e2e::TestDb db(base);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.exec("insert into ciatbl (CIACDG, CIANBR, CIANIT) values (1, 'Cia', '900123')"));
        ASSERT_TRUE(db.exec("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Porteria', ?, 0)",
                            {porteriaIp}));
        ASSERT_TRUE(
            db.exec("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Bodega', ?, 0)", {bodegaIp}));
        for (int e : {123, 124})
            ASSERT_TRUE(db.exec("insert into EMPTBL (EMPCDG, EMPNBR) values (?, 'Empleado')", {e}));
        ASSERT_TRUE(db.exec("insert into esatbl (CIACDG, CIANBR) values (1, 'Centro')"));
    }
    inst.setDirdb(base);
    e2e::writeBytes(inst.inProg("porteria.log"), "123,2024-12-05 07:58:00,1,0,0\n124,2024-12-05 08:01:00,1,0,0\n"
                                                 "123,2024-12-05 12:00:00,1,1,0\n");
    e2e::writeBytes(inst.inProg("bodega.log"), "124,2024-12-05 00:00:00,1,0,0\n123,2024-12-04 17:30:00,1,1,0\n");
    e2e::ZkSim porteria(porteriaIp, {"--serial", "ZKP001", "--log", inst.inProg("porteria.log")});
    e2e::ZkSim bodega(bodegaIp, {"--serial", "ZKB002", "--log", inst.inProg("bodega.log")});
    ASSERT_TRUE(porteria.ready() && bodega.ready());

    QJsonObject escenario{{"lists", QJsonObject{{"registros", QJsonObject{{"123", QJsonArray{"123|241204|1730"}}}}}}};
    if (GetParam()) {
        QJsonArray fallos;
        for (const char* funcion : {"sedes.down", "procesar"})
            fallos.append(QJsonObject{{"function", funcion}, {"mode", "huge"}, {"bytes", 2.0 * 1024 * 1024}});
        escenario.insert("faults", fallos);
    }
    NubeSim sim(escenario);
    DirWin::EscribeINI(inst.inProg("krvwin.ini"), "CONFIGURACION", "URLNUBE", sim.url());
    DirWin::EscribeINI(inst.inProg("krvwin.ini"), "CONFIGURACION", "SYNCNUBELECTOR", "1");

    e2e::Station station(inst, "2024-12-05 14:00:00");
    const bool terminado = e2e::waitFor([&] { return !sim.de("KillSession").empty(); }, 30000);
    EXPECT_TRUE(station.running()) << station.errors().toStdString();
    station.kill();
    ASSERT_TRUE(terminado) << "no cloud run ended within 30 s of the start (is Main's cloud step set?)\n"
                           << station.errors().toStdString();

    // The service holds every punch once: the one it had, and the four new ones.
    const QJsonObject registros = sim.almacen()["registros"].toObject();
    EXPECT_EQ(registros["123"].toArray(), (QJsonArray{"123|241204|1730", "123|241205|758", "123|241205|1200"}));
    EXPECT_EQ(registros["124"].toArray(), (QJsonArray{"124|241205|801", "124|241205|0"}));
    // The punch file offers each line once; the table then finds them all in the service's lists.
    ASSERT_EQ(sim.de("registro.up").size(), 5u);
    for (const Recibida& r : sim.de("registro.up"))
        EXPECT_TRUE(r.fields.value(1).second == "ZKP001" || r.fields.value(1).second == "ZKB002") << r.body.constData();

    // Each row's SYNC is what the service answered: 1 where it held the punch already.
    e2e::TestDb db(base);
    EXPECT_EQ(db.rows("select EMPCDG, FCHREG, HRAREG, SYNC from REGTBL order by EMPCDG, FCHREG, HRAREG"),
              (QStringList{"123|2024/12/04|17:30|1", "123|2024/12/05|07:58|1", "123|2024/12/05|12:00|1",
                           "124|2024/12/05|00:00|1", "124|2024/12/05|08:01|1"}));
    EXPECT_EQ(sim.de("procesar").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Respuestas, EstacionConNube, ::testing::Bool(),
                         [](const auto& testCase) { return testCase.param ? "HugeOneLineReplies" : "PlainReplies"; });

// What the journal of a station shows of its cloud step: without an address
// of the company's, one line saying which setting is missing; with a service
// that cannot be reached, why, in Spanish. Both with the station's time stamp.
TEST(EstacionSinNube, TheJournalSaysWhyNothingReachedTheCloud)
{
    aseguraApp();
    const struct Caso {
        const char* nombre;
        QString url; // empty: no URLNUBE
        QString linea;
    } casos[] = {
        {"no address", QString(),
         "Nube: no hay dirección de la nube configurada (URLNUBE en la sección CONFIGURACION de krvwin.ini)"},
        {"nobody listening", "http://127.0.0.1:1/", "Nube: login: 127.0.0.1 rechazó la conexión"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        e2e::Installation inst;
        const QString base = inst.inProg("base.mdb");
        QString error;
        ASSERT_TRUE(BD::crearEsquema(base, &error)) << error.toStdString();
        {
            // A cycle with no clock ends before its import and cloud step; this one answers nobody.
            e2e::TestDb db(base);
            ASSERT_TRUE(db.exec(
                "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Nadie', '127.0.12.71', 0)"));
        }
        inst.setDirdb(base);
        DirWin::EscribeINI(inst.inProg("krvwin.ini"), "CONFIGURACION", "SYNCNUBELECTOR", "1");
        if (!c.url.isEmpty())
            DirWin::EscribeINI(inst.inProg("krvwin.ini"), "CONFIGURACION", "URLNUBE", c.url);

        e2e::Station station(inst, "2024-12-05 14:00:00");
        EXPECT_TRUE(station.waitForError(c.linea, 30000)) << station.errors().toStdString();
        const QString errores = station.errors();
        EXPECT_TRUE(QRegularExpression("(^|\n)2024-12-05 14:0\\d:\\d\\d " + QRegularExpression::escape(c.linea))
                        .match(errores)
                        .hasMatch())
            << errores.toStdString();
        EXPECT_EQ(errores.count("Nube: "), 1) << errores.toStdString();
    }
}

} // namespace
