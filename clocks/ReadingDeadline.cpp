/*
 * Reads the time limit for a terminal from the ini file and holds a driver to it for one scope.
 */
#include "clocks/ReadingDeadline.h"

#include "clocks/ZkDriver.h"
#include "support/DirWin.h"

namespace Reloj {

namespace {
constexpr double kDefaultSeconds = 600;
}

const char* const kReadingOutOfTime = "se agotó el tiempo de lectura (ESPERARELOJ en krvwin.ini)";

QDeadlineTimer readingDeadline()
{
    bool ok = false;
    const double seconds = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                          QStringLiteral("CONFIGURACION"), QStringLiteral("ESPERARELOJ"), QString())
                               .trimmed()
                               .toDouble(&ok);
    // Unreadable, zero, negative or huge values give 600 s; "2.5" gives 2500 ms.
    return QDeadlineTimer(qint64((ok && seconds > 0 && seconds < 1e9 ? seconds : kDefaultSeconds) * 1000));
}

DriverDeadline::DriverDeadline(ZkDriver* zk, const QDeadlineTimer& deadline) : zk_(zk)
{
    if (zk_)
        zk_->setDeadline(deadline);
}

DriverDeadline::~DriverDeadline()
{
    // Sets no limit, not the earlier deadline, so two of these on one driver must not nest.
    if (zk_)
        zk_->setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
}

} // namespace Reloj
