// lector-relojes: the clock-reading station.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include "clocks/Conexion.h"
#include "clocks/Environment.h"
#include "clocks/StationView.h"
#include "cloud/Sync.h"
#include "cloud/ui/CloudStep.h"
#include "database/BD.h"
#include "database/ServerLocks.h"
#include "platform/fk/FkLibraryDriver.h"
#include "platform/icmp/HacePing.h"
#include "platform/zk/ZkClient.h"
#include "station/CommandLine.h"
#include "station/HealthFile.h"
#include "station/InstanceLock.h"
#include "station/Main.h"
#include "station/Prompts.h"
#include "station/ServiceManager.h"
#include "station/SharedReading.h"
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

// Qt keeps per-user runtime files under XDG_RUNTIME_DIR, which a service or
// a console start without a login session does not have; the station then
// gives it a private one of its own instead of letting Qt complain and guess.
void giveQtARuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/lector-relojes-" + QByteArray::number(::getuid());
    ::mkdir(dir.constData(), 0700);
    struct stat st {};
    if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 0777) == 0700)
        qputenv("XDG_RUNTIME_DIR", dir);
}

// The station's own lines on standard error (a terminal's, the cloud's) carry
// the time stamp of the activity log's lines. The offscreen platform of a
// headless station says on every shown window that it keeps no size hints,
// and the tray icon says that the platform has no signal for a tray appearing
// (no tray can appear there); neither says anything to whoever reads the
// station's journal, so both are left out of it.
QtMessageHandler qtDefaultHandler = nullptr;
void stampAndLeaveOutPlatformChatter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))
        || message.contains(QLatin1String("QPlatformNativeInterface::systemTrayWindowChanged")))
        return;
    if (type == QtFatalMsg) {
        qtDefaultHandler(type, context, message);
        return;
    }
    station::writeStderrLine(message);
}

// Ends at once, also in the middle of a download: the terminal being read is
// left usable first.
[[noreturn]] void endNow(int status)
{
    Reloj::CierraConexionAbierta();
    std::fflush(stderr);
    std::_Exit(status);
}

// The window as a terminal probe sees it: nothing is shown.
class QuietView : public Reloj::StationView {
public:
    void addLogLine(const QString&) override {}
    void setCaption(const QString&) override {}
    QString caption() const override { return {}; }
    void setClockLed(int) override {}
    void processEvents() override {}
};

// Clock reading runs on the station's own drivers and echo probes, and
// reports to `view`.
void plugIn(Reloj::StationView& view, zk::ZkClient& zkDriver, platform::FkLibraryDriver& fkDriver)
{
    Reloj::Environment& env = Reloj::environment();
    env.view = &view;
    env.zk = &zkDriver;
    env.fk = &fkDriver;
    env.ping = platform::HacePing;
    env.pingGroup = platform::HacePingGrupo;
}

// The station's lock server: the database server's session locks.
class ServerLockPort : public station::LockServer {
public:
    explicit ServerLockPort(BD::ServerLocks& locks) : locks_(locks) {}
    std::optional<bool> tryLock(const QString& name) override { return locks_.tryLock(name); }
    void unlock(const QString& name) override { locks_.unlock(name); }
    QString holder(const QString& name) override { return locks_.holder(name); }
    std::optional<QDateTime> serverNow() override { return locks_.serverNow(); }
    QStringList otherStations() override { return locks_.otherStations(); }
    int generation() const override { return locks_.generation(); }
private:
    BD::ServerLocks& locks_;
};

// The options answer without starting the station; --check probes each
// terminal through the station's own drivers.
int answerOptions(int argc, char** argv, const QStringList& arguments)
{
    QCoreApplication app(argc, argv);
    zk::ZkClient zkDriver;
    platform::FkLibraryDriver fkDriver;
    QuietView view;
    plugIn(view, zkDriver, fkDriver);
    station::CheckProbes probes;
    probes.fkLibrary = [&fkDriver] { return fkDriver.loadProblem(); };
    probes.echo = [](const QString& ip) {
        switch (platform::HacePing(ip)) {
        case 0:
            return QString();
        case -1:
            if (const QString why = platform::echoRefusal(ip); !why.isEmpty())
                return why;
            return QStringLiteral("no se pudo enviar el eco");
        default:
            return QStringLiteral("no respondió al eco en 1 s");
        }
    };
    probes.port = [](const Reloj::RelojInfo& reloj) {
        QString why;
        if (Reloj::PruebaReloj(reloj.ip, reloj.marca, &why))
            return QString();
        return why.isEmpty() ? QStringLiteral("no aceptó la conexión") : why;
    };
    return *station::runCommandLine(arguments, probes);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!arguments.isEmpty())
        return answerOptions(argc, argv, arguments);

    chooseHeadlessWithoutDisplay();
    giveQtARuntimeDirectory();
    qtDefaultHandler = qInstallMessageHandler(stampAndLeaveOutPlatformChatter);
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
    plugIn(ventana, zkDriver, fkDriver);

    // On a database server the station shares terminals and cloud step with
    // any other station that uses the same database.
    BD::ServerLocks locks(station::stationIdentity(), true);
    ServerLockPort lockPort(locks);
    station::SharedReading shared(lockPort, station::stationIdentity());
    if (locks.kind() != BD::ServerLocks::Kind::None) {
        ventana.setSharedReading(&shared);
        cloud::ui::syncDelProceso().leftToTable = [&shared](const QString& linea) {
            return shared.othersSeen() && station::punchInTable(linea);
        };
    } else if (!locks.lastError().isEmpty()) {
        // Other stations on the same server would read the same terminals.
        qWarning().noquote() << QStringLiteral("Base de datos: no se abre la conexión de los bloqueos entre "
                                               "estaciones (%1); esta estación lee sin coordinarse con otras")
                                    .arg(locks.lastError());
    }

    ventana.setCloudStep(cloud::ui::runCloudStep);
    ventana.setCycleEnd([&ventana](const station::CycleReport& report) {
        QString error;
        if (!station::EscribeEstado(report, &error))
            ventana.addLogLine(error);
        station::service::status(station::statusLine(report));
    });

    // No exit question stands in the way of a service manager.
    station::onTermSignals([&ventana] {
        station::service::stopping();
        ventana.endWhenSafe();
    });
    ventana.start(arranque.cada, arranque.desde);
    station::service::ready(&app);
    return QApplication::exec();
}
