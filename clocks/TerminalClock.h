#pragma once
#include "clocks/Conexion.h"
#include "clocks/RelojInfo.h"

namespace Reloj {

// Asks the terminal of an open connection its time and keeps the difference
// to the station's clock in reloj.desfase. More than two minutes apart gives
// one activity-log line naming the terminal and the difference; with
// AJUSTAHORA=1 in krvwin.ini (section CONFIGURACION) a terminal more than one
// minute apart is set to the station's time, and the log says so. A terminal
// that does not tell its time is passed over (the reason goes to stderr).
void checkTerminalClock(RelojInfo& reloj, Make make);

// "adelantada 1 h 5 min 0 s" / "atrasada 45 s": how far a terminal's clock is
// from the station's, `seconds` being terminal minus station.
QString describeDrift(qint64 seconds);

} // namespace Reloj
