/*
 * Measures how far a terminal's clock is from the station's, in seconds, then either sets the
 * terminal or only logs the difference. The drift is stored before any setting, so it keeps the
 * measured value even after a successful adjustment. Drivers and view come from environment(), and
 * the terminal's connection has to be open already.
 */
#include "clocks/TerminalClock.h"

#include <QDateTime>
#include "clocks/Environment.h"
#include "clocks/FkDriver.h"
#include "clocks/StationView.h"
#include "clocks/ZkDriver.h"
#include "support/Clock.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

constexpr int kZkMachine = 0;
constexpr int kFkHandle = 1;
constexpr qint64 kReportAbove = 120;
constexpr qint64 kAdjustAbove = 60;

// The station's wall clock to the second, in the form the drivers use.
QDateTime stationWallClock()
{
    const QDateTime now = support::clock().now();
    const QTime t = now.time();
    // Labelling the wall time as UTC keeps daylight-saving rules out of secsTo, and dropping the
    // milliseconds leaves whole seconds to compare.
    return QDateTime(now.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

bool adjustmentWanted()
{
    return DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"), QStringLiteral("CONFIGURACION"),
                          QStringLiteral("AJUSTAHORA"), QStringLiteral("0"))
           == QLatin1String("1");
}

// Why the last driver call failed, when the driver says.
QString reasonOf(Make make)
{
    const QString why = make == Make::Zk ? environment().zk->lastError() : QString();
    return why.isEmpty() ? QString() : QStringLiteral(": ") + why;
}

} // namespace

QString describeDrift(qint64 seconds)
{
    qint64 left = seconds < 0 ? -seconds : seconds;
    QStringList parts;
    const struct {
        qint64 size;
        const char* unit;
    } units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}};
    // A unit that is zero is still shown after a larger one: 86405 gives 1 d 0 h 0 min 5 s, while
    // 45 gives only 45 s.
    for (const auto& u : units) {
        if (left >= u.size || !parts.isEmpty())
            parts << QString::number(left / u.size) + QLatin1Char(' ') + QLatin1String(u.unit);
        left %= u.size;
    }
    parts << QString::number(left) + QStringLiteral(" s");
    return (seconds < 0 ? QStringLiteral("atrasada ") : QStringLiteral("adelantada ")) + parts.join(QLatin1Char(' '));
}

void checkTerminalClock(RelojInfo& reloj, Make make)
{
    Environment& env = environment();
    // Cleared first, so a failed reading does not leave the previous drift in place.
    reloj.desfase.reset();
    QDateTime terminal;
    const bool told = make == Make::Zk ? env.zk->getDeviceTime(kZkMachine, terminal)
                                       : env.fk->getDeviceTime(kFkHandle, terminal);
    if (!told) {
        qWarning("Reloj %s: hora del reloj no leida%s", qPrintable(reloj.nombre), qPrintable(reasonOf(make)));
        return;
    }
    const qint64 drift = stationWallClock().secsTo(terminal);
    reloj.desfase = drift;
    const qint64 size = drift < 0 ? -drift : drift;
    const QString prefix = QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(": hora del reloj ");

    // With adjustment on, a drift of 90 seconds is corrected and logged; with it off, 90 does not
    // exceed kReportAbove and gives no line.
    if (size > kAdjustAbove && adjustmentWanted()) {
        // Read again, as time has passed since the drift was measured.
        const QDateTime now = stationWallClock();
        const bool set = make == Make::Zk ? env.zk->setDeviceTime(kZkMachine, now)
                                          : env.fk->setDeviceTime(kFkHandle, now);
        env.view->addLogLine(set ? prefix + QStringLiteral("ajustada a la del servidor (estaba ") + describeDrift(drift)
                                       + QLatin1Char(')')
                                 : prefix + describeDrift(drift) + QStringLiteral(", no se pudo ajustar")
                                       + reasonOf(make));
        return;
    }
    if (size > kReportAbove)
        env.view->addLogLine(prefix + describeDrift(drift));
}

} // namespace Reloj
