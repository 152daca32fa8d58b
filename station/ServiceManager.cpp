#include "station/ServiceManager.h"

#include <QTimer>
#include <systemd/sd-daemon.h>

namespace station::service {

void ready(QObject* owner)
{
    sd_notify(0, "READY=1");
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    // Twice per period, as sd_watchdog_enabled(3) advises.
    auto* feed = new QTimer(owner);
    feed->setInterval(int(qMax<uint64_t>(usec / 2000, 1)));
    QObject::connect(feed, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
    feed->start();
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
