#pragma once
#include <QString>

namespace Reloj {

// Whole-line membership test and line append on a file named relative to the
// program directory ("/Marcaciones/2405.txt"). Lines are Windows-1252 text
// ended by CR LF. A missing or unreadable file holds no line.
bool ExisteTXT(const QString& archivo, const QString& data);
// Appends `data` as one line (AppendFile.h: all of it or nothing). Empty when
// it was written; otherwise the activity-log line that says why not,
// "Error escribiendo <ruta>: <motivo>".
[[nodiscard]] QString InsertaTXT(const QString& archivo, const QString& data);

} // namespace Reloj
