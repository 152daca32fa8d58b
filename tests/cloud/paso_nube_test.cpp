// The cloud step of the reading cycle with the real Sync window (offscreen).
#include <QApplication>
#include <gtest/gtest.h>
#include "cloud/Sync.h"
#include "cloud/ui/CloudStep.h"
#include "cloud/ui/SyncWindow.h"
#include "database/BD.h"
#include "tests/cloud/NubeSim.h"
#include "tests/database/TestDatabases.h"

using namespace nubetest;

namespace {

QApplication& aplicacion()
{
    static int argc = 1;
    static char nombre[] = "paso_nube_test";
    static char* argv[] = {nombre, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(PasoNube, SwitchedOffOrRunInTheModalWindow)
{
    aplicacion();
    support::FixedClock reloj(QDateTime(QDate(2024, 12, 5), QTime(10, 0)));
    support::setClock(&reloj);
    QString why;
    auto db = testdb::FreshDatabase::create(testdb::Backend::Sqlite, &why);
    ASSERT_TRUE(db) << why.toStdString();
    ASSERT_TRUE(BD::ConectaBD(db->textoConexion()));
    ASSERT_TRUE(db->exec("insert into ciatbl (CIACDG, CIANBR, CIANIT) values (1, 'Cia', '900123')"));
    Programa prog;
    NubeSim sim;
    prog.ajuste("URLNUBE", sim.url());
    prog.ajuste("SYNCNUBEHOY", "2412");

    prog.ajuste("SYNCNUBELECTOR", "0");
    cloud::ui::runCloudStep();
    EXPECT_TRUE(sim.recibidas().empty());

    prog.ajuste("SYNCNUBELECTOR", "1");
    cloud::ui::runCloudStep();
    QStringList funciones;
    for (const Recibida& r : sim.recibidas())
        funciones << r.function;
    ASSERT_GE(funciones.size(), 4);
    EXPECT_EQ(funciones.first(), "login");
    EXPECT_EQ(funciones[1], "sedes.down") << "the first run after the start includes the catalogues";
    EXPECT_EQ(funciones.mid(funciones.size() - 2), (QStringList{"procesar", "KillSession"}));
    const qsizetype primera = funciones.size();
    const cloud::Sync& sync = cloud::ui::syncDelProceso();
    EXPECT_EQ(sync.ultimasync, 36000);
    auto* ventana = dynamic_cast<cloud::ui::SyncWindow*>(sync.view());
    ASSERT_NE(ventana, nullptr);
    EXPECT_FALSE(ventana->isVisible());
    EXPECT_EQ(ventana->label(), "KRONVIA Lectura de Relojes - Servidor");

    reloj.set(QDateTime(QDate(2024, 12, 5), QTime(10, 10)));
    cloud::ui::runCloudStep();
    funciones.clear();
    for (const Recibida& r : sim.recibidas())
        funciones << r.function;
    EXPECT_EQ(funciones.mid(primera), (QStringList{"login", "procesar", "KillSession"})) << "the same window and its state serve every run";
    EXPECT_EQ(sync.ultimasync, 36600);

    BD::CierraBD();
    support::setClock(nullptr);
}

} // namespace
