#pragma once
#include <QDeadlineTimer>

namespace Reloj {

class ZkDriver;

// How long the reading of one terminal may take in all, its connection
// included: ESPERARELOJ seconds in [CONFIGURACION] of krvwin.ini, default
// 600 (a full log of a slow terminal fits). A terminal that stalls, trickles
// or never ends its log is given up then, with what it gave kept, and the
// cycle goes on to the next one.
QDeadlineTimer readingDeadline();

// What the activity log says of a reading given up at its deadline.
extern const char* const kReadingOutOfTime;

// Holds the ZK driver's waits to `deadline` while it lives.
class DriverDeadline {
public:
    DriverDeadline(ZkDriver* zk, const QDeadlineTimer& deadline);
    ~DriverDeadline();
    DriverDeadline(const DriverDeadline&) = delete;
    DriverDeadline& operator=(const DriverDeadline&) = delete;

private:
    ZkDriver* zk_;
};

} // namespace Reloj
