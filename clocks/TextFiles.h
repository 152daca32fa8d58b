#pragma once
#include <QString>

namespace Reloj {

// Whole-line membership test and line append on a file named relative to the
// program directory ("/Marcaciones/2405.txt"). Lines are Windows-1252 text
// ended by CR LF. Neither reports errors: a missing file holds no line, a
// failed append is lost.
bool ExisteTXT(const QString& archivo, const QString& data);
void InsertaTXT(const QString& archivo, const QString& data);

} // namespace Reloj
