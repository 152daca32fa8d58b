// The synchronisation run: activation, login, the hourly gate, the order of
// the steps and what a failure skips.
#include <QJsonArray>
#include <gtest/gtest.h>
#include "cloud/CatalogosOrganizacion.h"
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

// Drives whole synchronisation runs through Form_Activate() and checks which requests reach the
// service, and in what order. SetUp registers the organisation catalogues on sync; a test then
// fills the tables, points URLNUBE at a simulator and starts the run. Between runs sync keeps
// ultimasync, the time of the last run in seconds since midnight, and this decides whether the
// catalogues are due. The tests share one pattern of checks: the recorded functions, the last
// captions, the log and the SYNC column of REGTBL.
class Corrida : public NubeBDTest {
protected:
    Corrida() : NubeBDTest(QDateTime(QDate(2024, 12, 5), QTime(10, 0))) {}
    void SetUp() override
    {
        NubeBDTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the fixture is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The stored month equals the clock's month, so the run does not begin with the monthly
        // reset of SYNC.
        prog.ajuste("SYNCNUBEHOY", "2412");
        cloud::registraOrganizacion(sync);
    }
    void empresa()
    {
        // These rows supply the nit and the serial of the login; without them both are sent empty.
        ASSERT_TRUE(db().exec("insert into ciatbl (CIACDG, CIANBR, CIANIT) values (1, 'Cia', '900123')"));
        ASSERT_TRUE(db().exec("insert into RELOJES (ID, NOMBRE, SERIALR) values (1, 'Porteria', 'X100')"));
    }
    QStringList funciones(const NubeSim& sim) const
    {
        QStringList lista;
        for (const Recibida& r : sim.recibidas())
            lista << r.function;
        return lista;
    }
};

TEST_P(Corrida, AWholeRunInItsOrder)
{
    empresa();
    ASSERT_TRUE(db().exec("insert into esatbl (CIACDG, CIANBR) values (1, 'Centro')"));
    ASSERT_TRUE(db().exec("insert into EMPTBL (EMPCDG, EMPNBR) values (123, 'Ana')"));
    ASSERT_TRUE(db().exec("insert into REGTBL (KRVCDG, FCHREG, HRAREG, EMPCDG, MNTCDG, ORIREG) "
                          "values (-1, '2024/12/05', '14:07', 123, 'Porteria', 0)"));
    // The punch file holds the same punch as the REGTBL row. It is uploaded from the file first,
    // so the list downloaded afterwards already contains it: the row gets SYNC 1 and there is a
    // single registro.up.
    prog.escribe("/Marcaciones/2412.txt", "Porteria,X100,2024,12,5,14,7,123,1,0,0,1\r\n");
    NubeSim sim;
    prog.ajuste("URLNUBE", sim.url());

    sync.Form_Activate();

    EXPECT_EQ(funciones(sim),
              (QStringList{"login", "sedes.down", "sede.up", "departamentos.down", "cargos.down", "ccostos.down",
                           "registro.up", "registros.down", "procesar", "KillSession"}));
    const auto r = sim.recibidas();
    // tt is the time of day in seconds: 10:00 gives 10 * 3600 = 36000.
    EXPECT_TRUE(r[0].query.startsWith("nit=900123&serial=X100&tt=36000&usuario=")) << r[0].query.toStdString();
    EXPECT_EQ(db().rows("select SYNC from REGTBL")[0][0].toString(), "1")
        << "the file's upload is in the service's list";
    EXPECT_EQ(ventana.captions.last(), "KRONVIA Lectura de Relojes - Servidor");
    EXPECT_FALSE(sync.conectado);
    EXPECT_EQ(sync.ultimasync, 36000);
}

TEST_P(Corrida, HourlyGateOfTheCataloguesAcrossMidnight)
{
    empresa();
    NubeSim sim;
    prog.ajuste("URLNUBE", sim.url());
    // Each start is measured against the run before it, whether or not that one took the
    // catalogues. 01:00 after 22:10 gives 3600 - 79800, a negative gap, so no catalogues; 01:59:59
    // gives 3599 seconds, still too few; 03:00 gives 3601; and 04:00 gives exactly 3600, which is
    // enough.
    struct Paso {
        QDateTime inicio;
        bool catalogos;
    } pasos[] = {
        {QDateTime(QDate(2024, 12, 5), QTime(22, 0)), true},      {QDateTime(QDate(2024, 12, 5), QTime(22, 10)), false},
        {QDateTime(QDate(2024, 12, 6), QTime(1, 0)), false}, // three hours later, but past midnight
        {QDateTime(QDate(2024, 12, 6), QTime(1, 59, 59)), false}, {QDateTime(QDate(2024, 12, 6), QTime(3, 0)), true},
        {QDateTime(QDate(2024, 12, 6), QTime(4, 0)), true},
    };
    size_t antes = 0;
    for (const Paso& p : pasos) {
        reloj.set(p.inicio);
        sync.Form_Activate();
        const QStringList todas = funciones(sim);
        // The simulator keeps the requests of earlier runs, so only those past the previous total
        // belong to this one.
        const QStringList esta = todas.mid(qsizetype(antes));
        antes = size_t(todas.size());
        EXPECT_EQ(esta.contains("sedes.down"), p.catalogos) << p.inicio.toString().toStdString();
        EXPECT_EQ(esta.last(), "KillSession");
        EXPECT_EQ(sync.ultimasync, p.inicio.time().msecsSinceStartOfDay() / 1000.0);
    }
}

TEST_P(Corrida, AFailedLoginSendsNothingElseAndKeepsTheGate)
{
    NubeSim sim({{"faults", QJsonArray{QJsonObject{{"function", "login"}, {"mode", "text"}, {"text", "Error: nit"}}}}});
    prog.ajuste("URLNUBE", sim.url());
    // A value other than 36000, the current time, shows that a failed login leaves the gate
    // untouched.
    sync.ultimasync = 1234;

    sync.Form_Activate();

    const auto r = sim.recibidas();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].query.startsWith("nit=&serial=&tt=")) << "no company and no clock: empty values";
    EXPECT_EQ(sync.ultimasync, 1234);
    EXPECT_EQ(ventana.captions.last(), "KRONVIA Lectura de Relojes - Servidor");
    EXPECT_EQ(syncLog(prog, "241205"), "241205 10:00|Error en LogIn: Error: nit\r\n");
}

TEST_P(Corrida, ATransportFailureAtPositionThreeSkipsTheRest)
{
    empresa();
    ASSERT_TRUE(db().exec("insert into EMPTBL (EMPCDG, EMPNBR) values (123, 'Ana')"));
    ASSERT_TRUE(db().exec("insert into REGTBL (KRVCDG, FCHREG, HRAREG, EMPCDG, MNTCDG, ORIREG) "
                          "values (-1, '2024/12/05', '14:07', 123, 'Porteria', 0)"));
    prog.escribe("/Marcaciones/2412.txt", "Porteria,X100,2024,12,5,14,7,123,1,0,0,1\r\n");
    NubeSim sim(
        {{"faults", QJsonArray{QJsonObject{{"function", "cargos.down"}, {"mode", "text"}, {"text", "un error"}}}}});
    prog.ajuste("URLNUBE", sim.url());

    sync.Form_Activate();

    // The failure at cargos.down ends the requests at once: no cost centres, no punches, no
    // procesar and not even KillSession.
    EXPECT_EQ(funciones(sim), (QStringList{"login", "sedes.down", "departamentos.down", "cargos.down"}));
    EXPECT_TRUE(ventana.captions.contains("Cargando Procesar - Registros: 1, Enviados: 1, Nuevos: 1"));
    // The gate has moved although the catalogues were not finished, so a run within the next hour
    // leaves them out.
    EXPECT_EQ(sync.ultimasync, 36000);
    EXPECT_TRUE(db().rows("select SYNC from REGTBL")[0][0].isNull());
    EXPECT_EQ(prog.lee("/Marcaciones/2412 logcloud.txt"), "");
    EXPECT_EQ(syncLog(prog, "241205"), "241205 10:00|Error de tiempo de espera.\r\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, Corrida, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace
