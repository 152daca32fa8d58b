#pragma once
#include <QString>
#include "clocks/RelojInfo.h"

namespace Reloj {

// Downloads one terminal's whole punch log: every record this month's clock
// journal does not hold yet goes to the journal, the month's punch file and,
// when ARCHIVOEXP is set, the export file. Returns the activity-log line
// "Reloj <name> desconectado!" or "Reloj <name> leido: <n>, nuevos: <m>".
//
// The terminal's clock is checked first (see TerminalClock.h).
//
// A driver error ends the walk with one activity-log line; the summary line
// still comes back, an FK terminal is enabled again and the connection is
// closed. So does a file that does not take a block of new records
// (DownloadFiles.h): the walk stops there with "Error escribiendo <ruta>:
// <motivo>", and nuevos counts only the records stored. The export file is
// not such a file: while it cannot be opened or written, its lines wait in
// the station's pending file and one activity-log line a cycle says why.
QString LeeReloj(RelojInfo& reloj);

} // namespace Reloj
