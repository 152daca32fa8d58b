// lector-relojes: the clock-reading station.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "clocks/Conexion.h"
#include "clocks/Environment.h"
#include "cloud/ui/CloudStep.h"
#include "database/BD.h"
#include "platform/fk/FkLibraryDriver.h"
#include "platform/icmp/HacePing.h"
#include "platform/zk/ZkClient.h"
#include "station/InstanceLock.h"
#include "station/Main.h"
#include "station/Prompts.h"
#include "station/Startup.h"
#include "station/TermSignal.h"
#include "support/DirWin.h"

namespace {

// With no display the station runs headless, the way a service runs it.
void chooseHeadlessWithoutDisplay()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The offscreen platform of a headless station says on every shown window
// that it keeps no size hints; that says nothing to whoever reads the
// station's journal, so it is left out of it.
QtMessageHandler qtDefaultHandler = nullptr;
void leaveOutPlatformChatter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qtDefaultHandler(type, context, message);
}

// Ends at once, also in the middle of a download: the terminal being read is
// left usable first.
[[noreturn]] void endNow(int status)
{
    Reloj::CierraConexionAbierta();
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    chooseHeadlessWithoutDisplay();
    qtDefaultHandler = qInstallMessageHandler(leaveOutPlatformChatter);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    station::ScreenPrompts prompts;

    const station::InstanceLock instance(DirWin::DirSistema());
    if (!instance.acquired()) {
        prompts.inform(QString::fromUtf8(station::kYaAbierta), station::Prompts::Icon::None);
        return 1;
    }

    BD::setFatalHandler([&prompts](const QString& mensaje) {
        prompts.inform(mensaje, station::Prompts::Icon::Critical);
        endNow(1);
    });

    const station::StartupResult arranque = station::Arranque();
    if (!arranque.ok) {
        prompts.inform(arranque.failure, station::Prompts::Icon::Critical);
        return 1;
    }

    zk::ZkClient zkDriver;
    platform::FkLibraryDriver fkDriver;
    station::Main ventana(prompts, [] {
        BD::CierraBD();
        endNow(0);
    });
    Reloj::Environment& env = Reloj::environment();
    env.view = &ventana;
    env.zk = &zkDriver;
    env.fk = &fkDriver;
    env.ping = platform::HacePing;

    ventana.setCloudStep(cloud::ui::runCloudStep);

    // No exit question stands in the way of a service manager.
    station::onTermSignals([&ventana] { ventana.endWhenSafe(); });
    ventana.start(arranque.cada, arranque.desde);
    return QApplication::exec();
}
