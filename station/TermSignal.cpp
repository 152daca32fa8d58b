#include "station/TermSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "support/StopRequest.h"

namespace station {

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int)
{
    support::requestStop();
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &b, 1);
}
}

void onTermSignals(std::function<void()> stop)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [stop = std::move(stop)] {
        char b;
        while (::read(pipeFds[0], &b, 1) > 0) {}
        stop();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace station
