#pragma once
#include <QString>

class QObject;

namespace station {

// What a service manager (systemd, a Type=notify unit) is told of the
// station. Started any other way (a desktop, tests without NOTIFY_SOCKET)
// every call does nothing.
namespace service {

// Start-up is complete. When the unit asks for a watchdog, it is fed from
// the event loop from now on, and from the waits for a terminal, which hold
// the loop (support::keepWaiting), so a station whose loop stops running for
// longer than the unit's WatchdogSec is restarted.
void ready(QObject* owner);
// One line of status, as `systemctl status` shows it.
void status(const QString& text);
// The station is ending.
void stopping();

} // namespace service
} // namespace station
