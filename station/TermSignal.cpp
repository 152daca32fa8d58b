#include "station/TermSignal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "database/InsideDriver.h"
#include "support/StopRequest.h"

namespace station {

namespace {
int pipeFds[2] = {-1, -1};
// Posted by the signal handler (sem_post is async-signal-safe); never
// destroyed, since the helper may still wait on it while the process ends.
sem_t stopArrived;

void onSignal(int)
{
    const int saved = errno;
    support::requestStop();
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &b, 1);
    ::sem_post(&stopArrived);
    errno = saved;
}

void sleepMs(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// Waits for the first stop, gives the station its grace to reach a safe
// point, and then ends the process whenever it finds the station inside the
// database driver. It touches nothing of the station's but the driver mark.
void enforceStop()
{
    while (::sem_wait(&stopArrived) != 0) {
    }
    sleepMs(kStopGraceMs);
    static const char line[] =
        "Base de datos: sin respuesta del servidor al terminar; la estación termina sin esperarla\n";
    for (;;) {
        if (BD::insideDriver()) {
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
            ::_exit(0);
        }
        sleepMs(100);
    }
}
} // namespace

void onTermSignals(std::function<void()> stop)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0 || ::sem_init(&stopArrived, 0, 0) != 0)
        return;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [stop = std::move(stop)] {
        char b;
        while (::read(pipeFds[0], &b, 1) > 0) {
        }
        stop();
    });
    std::thread(enforceStop).detach();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace station
