#pragma once
#include <optional>
#include <QString>

#include "station/CycleReport.h"

namespace station {

// The terminals' health as the last cycle left it, for administrators and
// monitoring: "estado-relojes.json" in the program directory, and beside it
// "estado-relojes.prom" in the Prometheus text format (for node_exporter's
// textfile collector). Both are replaced whole (written aside, then renamed),
// so a reader never sees half a file.
//
// Per terminal of the cycle, in reading order: nombre, ip, marca,
// ultimoIntento (local "yyyy-MM-ddTHH:mm:ss"), conectado (the last attempt
// connected), ultimoExito (the last reading that connected and met no
// error; carried over from earlier cycles, null when there was none),
// leidos and nuevos of the last reading, ultimoError (the last error of the
// last reading, "" when it went well) and desfaseSegundos (the terminal's
// clock minus the station's, null when not measured). Beside them,
// ultimoErrorBaseDatos: the line of the last write the cycle's database did
// not keep, or the reason of the statement that ended the program in the
// cycle ("" when there was none).
// A terminal that another station on the same database held in the cycle
// (and this one therefore did not read) has otraEstacion, the holder as the
// server names it, with conectado, leidos, nuevos and desfaseSegundos null
// and ultimoExito carried over; the metrics file then also has
// kronvia_reloj_otra_estacion. Without such a terminal neither appears.
inline const char* const kArchivoEstado = "estado-relojes.json";
inline const char* const kArchivoMetricas = "estado-relojes.prom";

// Writes both files after a cycle; false (with `error` set) when one could
// not be written.
bool EscribeEstado(const CycleReport& report, QString* error = nullptr);

// The health file as a table of text, one terminal a line, for
// `lector-relojes --status`; nothing when there is no readable file.
std::optional<QString> TablaEstado();

} // namespace station
