// The whole run with every catalogue member registered: the fifteen positions
// in their order, each asking for its list and sending what the service lacks;
// an hour later only the users go again, because the keys the station builds
// are the ones the service keeps.
#include "cloud/Sync.h"
#include "tests/cloud/CatalogFixture.h"

using namespace nubetest;

namespace {

// Runs the full sync through Form_Activate against a simulated service, once per database backend,
// and compares the functions called, in order. The tests seed the tables with llena, start the
// simulator with servicio and attach the catalogue members with registraMiembros; only then does
// Form_Activate log in, walk the positions and close the session. guarda describes an upload the
// simulator keeps: the list it joins and the two body fields that form its key. That memory makes
// the second run shorter, since its downloads contain what the first run sent.
QJsonObject guarda(const QString& lista, const QString& a, const QString& b)
{
    return {{"list", lista}, {"key", QJsonArray{a, b}}};
}

class CorridaCompleta : public CatalogoTest {};

TEST_P(CorridaCompleta, FifteenPositionsInOrder)
{
    // One row per table gives one upload per position; the single jrntbl row feeds both
    // jornadas.up and jornadadia.up, and ciatbl has no upload of its own. The emptbl row refers to
    // codes seeded before it, such as DPTCDG 5, CRGCDG 7 and CCOSTO 9.
    llena({
        {"INSERT INTO ciatbl (CIACDG, CIANBR, CIANIT) VALUES (1, 'Cia', '900123')", {}},
        {"INSERT INTO esatbl (CIACDG, CIANBR) VALUES (1, 'Centro')", {}},
        {"INSERT INTO dpttbl (DPTCDG, DPTNBR) VALUES (5, 'Ventas')", {}},
        {"INSERT INTO crgtbl (DPTCDG, CRGCDG, CRGNBR) VALUES (5, 7, 'Vendedor')", {}},
        {"INSERT INTO csttbl (CSTCDG, CSTNBR, CSTACT) VALUES (9, 'Tienda', 'A')", {}},
        {"INSERT INTO jrntbl (JRNCDG, DIASEM, JRNNBR, JRNACT, JRNNOC, HRANUM, JRNEXA, HRAEST, ESACDG, JRNHRAINI, "
         "JRNHRAFIN, JRNHRADES, HRAMIN) VALUES (1, 2, 'Diurna', 'A', 0, 0, 0, '00:00', 1, '08:00', '17:00', '01:00', 0)",
         {}},
        {"INSERT INTO cattbl (CATCDG, CATNBR, EXTRAS) VALUES (2, 'Operarios', 1)", {}},
        {"INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, SERIALR) VALUES (1, 1, 'Porteria', '127.0.0.9', 0, 'X100')",
         {}},
        {"INSERT INTO TMRCTBL (KRVMRC, CDGMRC, NBRMRC, DIRMRC) VALUES (1, 'E', 'Entrada', 1)", {}},
        {"INSERT INTO emptbl (EMPCDG, EMPNBR, ESACDG, DPTCDG, CRGCDG, CCOSTO, EMPJRN, CATCDG) "
         "VALUES (123, 'Ana', 1, 5, 7, 9, 1, 2)",
         {}},
        {"INSERT INTO JRNEMPTBL (EMPCDG, HRACDG, HRADIF) VALUES (123, 1, 0)", {}},
        {"INSERT INTO AUTOEXTRAS (CIACDG, EMPCDG, FECHA, HORAS) VALUES (1, 123, '20241205', 2)", {}},
        {"INSERT INTO EMPHUELLATBL (EMPCDG, DEDO, TEMPLATE) VALUES (123, 6, 'Rk+/a2V5==')", {}},
        {"INSERT INTO FLTTBL (CIACDG, EMPCDG, FLTFCH) VALUES (1, 123, '2024/12/05')", {}},
        {"INSERT INTO USRTBL (CIACDG, USRCDG, USRCLV, USRNBR) VALUES (1, 'ADM', '', 'Admin')", {}},
    });
    prog.ajuste("SYNCNUBEHOY", "2412");
    // The order of the two fields matters: a kept autoextras entry must read like 123|241205, the
    // form the station compares. The final true gives the https address the users need;
    // UsersOnlyOverHttps leaves it out.
    servicio({{"uploads", QJsonObject{{"jornadas.up", guarda("jornadas", "codigo", "nombre")},
                                      {"jornadadia.up", guarda("jornadadias", "jornadaid", "dia")},
                                      {"categorias.up", guarda("categorias", "codigo", "nombre")},
                                      {"reloj.up", guarda("relojes", "codigo", "nombre")},
                                      {"marcaciones.up", guarda("marcaciones", "codigo", "nombre")},
                                      {"empleado.up", guarda("empleados", "codigo", "nombre")},
                                      {"empjornada.up", guarda("empjornadas", "empleadoid", "jornadaid")},
                                      {"autoextras.up", guarda("autoextras", "empleadoid", "fecha")},
                                      {"huellas.up", guarda("huellas", "empleadoid", "dedo")},
                                      {"observacion.up", guarda("observaciones", "empleadoid", "fecha")},
                                      {"usuario.up", guarda("usuarios", "codigo", "nombre")}}}},
             false, true);
    cloud::registraMiembros(sync);
    const auto funciones = [&] {
        QStringList lista;
        for (const Recibida& r : sim->recibidas())
            lista << r.function;
        return lista;
    };

    sync.Form_Activate();

    // Fourteen pairs of download and upload plus usuario.up, which has no download before it: 29
    // calls, or 32 with login, procesar and KillSession.
    const QStringList catalogos = {"sedes.down",       "sede.up",        "departamentos.down", "departamento.up",
                                   "cargos.down",      "cargo.up",       "ccostos.down",       "ccosto.up",
                                   "jornadas.down",    "jornadas.up",    "jornadadias.down",   "jornadadia.up",
                                   "categorias.down",  "categorias.up",  "relojes.down",       "reloj.up",
                                   "marcaciones.down", "marcaciones.up", "empleados.down",     "empleado.up",
                                   "empjornadas.down", "empjornada.up",  "autoextras.down",    "autoextras.up",
                                   "huellas.down",     "huellas.up",     "observaciones.down", "observacion.up",
                                   "usuario.up"};
    EXPECT_EQ(funciones(), (QStringList{"login"} + catalogos + QStringList{"procesar", "KillSession"}));
    EXPECT_EQ(lineasLog(), QStringList{});

    reloj.set(QDateTime(QDate(2024, 12, 5), QTime(9, 10)));
    // Requests pile up over both runs; this count marks where the second begins.
    const qsizetype antes = funciones().size();
    sync.Form_Activate();

    QStringList otraVez = catalogos;
    // The 14 downloads stay, since the station must ask before it knows what is held. Of the
    // uploads only usuario.up remains: with no list to compare, the users are sent on both runs.
    otraVez.removeIf([](const QString& f) { return f.endsWith(".up") && f != "usuario.up"; });
    EXPECT_EQ(funciones().mid(antes), (QStringList{"login"} + otraVez + QStringList{"procesar", "KillSession"}));
    // Covers both runs, because the history still holds the first.
    for (const Recibida& r : sim->recibidas())
        EXPECT_EQ(r.scheme, "https");
}

// The users carry their decoded passwords: a service address without TLS gets
// none of them, and the rest of the run goes on.
TEST_P(CorridaCompleta, UsersOnlyOverHttps)
{
    // A user must exist, or the missing upload would prove nothing.
    llena({{"INSERT INTO USRTBL (CIACDG, USRCDG, USRCLV, USRNBR) VALUES (1, 'ADM', '', 'Admin')", {}}});
    servicio({}, false);
    cloud::registraMiembros(sync);

    sync.Form_Activate();

    EXPECT_TRUE(sim->de("usuario.up").empty());
    // KillSession as the last call shows that holding back the users did not cut the run short.
    EXPECT_EQ(sim->recibidas().back().function, "KillSession");
    EXPECT_EQ(lineasLog(), QStringList{"Usuarios no enviados: la nube no usa https"});
}

// Each TEST_P above runs once per entry of allBackends, and backendName supplies the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Backends, CorridaCompleta, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace
