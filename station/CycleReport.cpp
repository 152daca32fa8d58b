/*
 * Sums up a cycle's report in one line of text, counting its readings as read, held by another
 * station, or neither.
 */
#include "station/CycleReport.h"

#include <algorithm>

namespace station {

QString statusLine(const CycleReport& report)
{
    const auto leidos = std::count_if(report.relojes.begin(), report.relojes.end(),
                                      [](const TerminalReading& r) { return r.conectado; });
    const auto otra = std::count_if(report.relojes.begin(), report.relojes.end(),
                                    [](const TerminalReading& r) { return !r.otraEstacion.isEmpty(); });
    // The disconnected are what remains: 5 terminals, 3 connected and 1 held elsewhere give 5 - 3
    // - 1 = 1. A held terminal must keep conectado false, or it is subtracted twice.
    QString linea = QStringLiteral("Ultima lectura %1: %2 relojes, %3 leidos, %4 desconectados")
                        .arg(report.fin.toString(QStringLiteral("HH:mm")))
                        .arg(report.relojes.size())
                        .arg(leidos)
                        .arg(report.relojes.size() - leidos - otra);
    if (otra > 0)
        linea += QStringLiteral(", %1 de otra estacion").arg(otra);
    return linea;
}

} // namespace station
