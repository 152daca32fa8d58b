// The cloud step of the reading cycle with the real Sync window (offscreen).
#include <memory>
#include <QApplication>
#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>
#include "cloud/Sync.h"
#include "cloud/ui/CloudStep.h"
#include "cloud/ui/SyncWindow.h"
#include "database/BD.h"
#include "tests/cloud/NubeSim.h"
#include "tests/database/TestDatabases.h"

using namespace nubetest;

namespace {

// Runs the cloud step as the reading cycle calls it, with the real window and its modal run,
// against a SQLite database and the service simulator. runCloudStep() works on one Sync object and
// one window that keep their state between calls, so what a run does depends on the runs before
// it. The fixture connects the database and fixes the clock, and each test writes the settings the
// step reads. The application object is built on first use and kept, with static arguments because
// QApplication holds references to them for its whole life.
QApplication& aplicacion()
{
    static int argc = 1;
    static char nombre[] = "paso_nube_test";
    static char* argv[] = {nombre, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A company in a fresh SQLite database, a program directory and a fixed clock.
class PasoNube : public ::testing::Test {
protected:
    void SetUp() override
    {
        aplicacion();
        support::setClock(&reloj);
        QString why;
        db = testdb::FreshDatabase::create(testdb::Backend::Sqlite, &why);
        ASSERT_TRUE(db) << why.toStdString();
        ASSERT_TRUE(BD::ConectaBD(db->textoConexion()));
        ASSERT_TRUE(db->exec("insert into ciatbl (CIACDG, CIANBR, CIANIT) values (1, 'Cia', '900123')"));
        // With the month already stored, the step does not begin with the monthly reset of SYNC.
        prog.ajuste("SYNCNUBEHOY", "2412");
    }
    void TearDown() override
    {
        // The connection is closed and the clock handed back while db and reloj still exist,
        // because both are destroyed with the fixture.
        BD::CierraBD();
        support::setClock(nullptr);
    }
    support::FixedClock reloj{QDateTime(QDate(2024, 12, 5), QTime(10, 0))};
    std::unique_ptr<testdb::FreshDatabase> db;
    Programa prog;
};

TEST_F(PasoNube, SwitchedOffOrRunInTheModalWindow)
{
    NubeSim sim;
    prog.ajuste("URLNUBE", sim.url());

    prog.ajuste("SYNCNUBELECTOR", "0");
    cloud::ui::runCloudStep();
    EXPECT_TRUE(sim.recibidas().empty());

    prog.ajuste("SYNCNUBELECTOR", "1");
    cloud::ui::runCloudStep();
    QStringList funciones;
    for (const Recibida& r : sim.recibidas())
        funciones << r.function;
    // The checks below index the list and take its last two entries, so a shorter one has to stop
    // the test here.
    ASSERT_GE(funciones.size(), 4);
    EXPECT_EQ(funciones.first(), "login");
    EXPECT_EQ(funciones[1], "sedes.down") << "the first run after the start includes the catalogues";
    EXPECT_EQ(funciones.mid(funciones.size() - 2), (QStringList{"procesar", "KillSession"}));
    const qsizetype primera = funciones.size();
    const cloud::Sync& sync = cloud::ui::syncDelProceso();
    EXPECT_EQ(sync.ultimasync, 36000);
    auto* ventana = dynamic_cast<cloud::ui::SyncWindow*>(sync.view());
    ASSERT_NE(ventana, nullptr);
    // The window outlives the modal run: it is hidden, not destroyed, and carries its idle title
    // again.
    EXPECT_FALSE(ventana->isVisible());
    EXPECT_EQ(ventana->label(), "KRONVIA Lectura de Relojes - Servidor");

    // Ten minutes later the hour has not passed, so the catalogues are left out, and with no
    // punches stored only login, procesar and KillSession remain. ultimasync still advances, from
    // 36000 to 36600.
    reloj.set(QDateTime(QDate(2024, 12, 5), QTime(10, 10)));
    cloud::ui::runCloudStep();
    funciones.clear();
    for (const Recibida& r : sim.recibidas())
        funciones << r.function;
    EXPECT_EQ(funciones.mid(primera), (QStringList{"login", "procesar", "KillSession"}))
        << "the same window and its state serve every run";
    EXPECT_EQ(sync.ultimasync, 36600);
}

TEST_F(PasoNube, WithoutACloudAddressNothingIsSentAndStandardErrorSaysSoOnce)
{
    // No URLNUBE, an empty one, the built-in stand-in spelt out: no address
    // of the company's, no request, one line for the whole run of the program.
    CapturaStderr captured;
    cloud::ui::runCloudStep();
    prog.ajuste("URLNUBE", "");
    cloud::ui::runCloudStep();
    prog.ajuste("URLNUBE", "https://nube.kronvia.example/");
    cloud::ui::runCloudStep();
    EXPECT_EQ(captured.texto().toStdString(),
              "Nube: no hay dirección de la nube configurada (URLNUBE en la sección CONFIGURACION de krvwin.ini); "
              "la sincronización con la nube se omite hasta que se configure\n");

    // Once an address is set, the next cycle synchronises.
    NubeSim sim;
    // The address is looked up again at each step, so a setting written while the program runs
    // takes effect without a restart.
    prog.ajuste("URLNUBE", sim.url());
    cloud::ui::runCloudStep();
    ASSERT_FALSE(sim.recibidas().empty());
    EXPECT_EQ(sim.recibidas().front().function, "login");
}

TEST_F(PasoNube, APageShowsItsFirstPartAndSaysItWasCut)
{
    cloud::ui::SyncWindow ventana;
    ventana.setPagina(QStringLiteral("1|Centro\r\n2|Norte"));
    EXPECT_EQ(ventana.pagina(), "1|Centro\n2|Norte");

    // The page is cut at 65536 characters. The A part fills exactly that, so a single B in the
    // result would show a cut in the wrong place; the full length is 65536 + 2097152 = 2162688.
    const QString larga = QString(65536, u'A') + QString(2 * 1024 * 1024, u'B');
    ventana.setPagina(larga);
    EXPECT_EQ(ventana.pagina(), QString(65536, u'A') + "\n[Página cortada: se muestran 65536 de 2162688 caracteres]");
    // An empty page also removes the notice of the previous cut.
    ventana.setPagina(QString());
    EXPECT_EQ(ventana.pagina(), "");
}

TEST_F(PasoNube, HugeOneLineRepliesLeaveTheRunAndItsEventsGoing)
{
    ASSERT_TRUE(db->exec("insert into esatbl (CIACDG, CIANBR) values (1, 'Centro')"));
    QJsonArray fallos;
    for (const char* funcion : {"sedes.down", "procesar"})
        fallos.append(QJsonObject{{"function", funcion}, {"mode", "huge"}, {"bytes", 2.0 * 1024 * 1024}});
    NubeSim sim({{"faults", fallos}});
    prog.ajuste("URLNUBE", sim.url());

    int latidos = 0;
    QTimer latido;
    // The counter grows only if events are processed while runCloudStep() has not returned, since
    // the timer is stopped right after it.
    QObject::connect(&latido, &QTimer::timeout, [&] { ++latidos; });
    latido.start(10);
    cloud::ui::runCloudStep();
    latido.stop();

    QStringList funciones;
    for (const Recibida& r : sim.recibidas())
        funciones << r.function;
    ASSERT_GE(funciones.size(), 4);
    // The site list belongs to a run whose gate is open, so this test counts on a Sync that has
    // not already run at this hour in the same process.
    EXPECT_EQ(funciones[1], "sedes.down");
    EXPECT_EQ(funciones.mid(funciones.size() - 2), (QStringList{"procesar", "KillSession"}))
        << "the run goes to its end";
    EXPECT_GT(latidos, 0) << "timers ran during the run";
}

} // namespace
