#include "station/ServiceManager.h"

#include <systemd/sd-daemon.h>
#include <QElapsedTimer>
#include <QTimer>

#include "support/StopRequest.h"

namespace station::service {

namespace {
QElapsedTimer lastFed;

void feedWatchdog()
{
    sd_notify(0, "WATCHDOG=1");
    lastFed.start();
}
} // namespace

void ready(QObject* owner)
{
    sd_notify(0, "READY=1");
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    // Twice per period, as sd_watchdog_enabled(3) advises.
    const int everyMs = int(qMax<uint64_t>(usec / 2000, 1));
    auto* feed = new QTimer(owner);
    feed->setInterval(everyMs);
    QObject::connect(feed, &QTimer::timeout, feedWatchdog);
    feed->start();
    // A wait for a terminal holds the event loop for up to its deadline: the
    // wait feeds the watchdog itself, as often as the timer would.
    support::onWaiting([everyMs] {
        if (!lastFed.isValid() || lastFed.hasExpired(everyMs))
            feedWatchdog();
    });
}

void status(const QString& text)
{
    sd_notify(0, ("STATUS=" + text.toUtf8()).constData());
}

void stopping()
{
    sd_notify(0, "STOPPING=1");
}

} // namespace station::service
