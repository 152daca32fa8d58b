#pragma once
#include <QDateTime>
#include <QString>

namespace Reloj {

// "yyMMddHHmm"
QString SelloFecha(const QDateTime& t);
// The stamp, "yyyy/MM/dd" and "hh:nn" of a moment given by its parts (seconds 0).
// Parts that form no valid date-time give the empty text.
QString SelloPartes(int anio, int mes, int dia, int hora, int minuto);
QString FechaPartes(int anio, int mes, int dia, int hora, int minuto);
QString HoraPartes(int anio, int mes, int dia, int hora, int minuto);

// The stamp of SelloPartes written as 10 bytes at `destino`, for lines formed
// in the bytes of the files. False, writing nothing, when the parts form no
// valid date-time or the year has no four digits (SelloPartes then tells).
bool SelloEnBytes(char* destino, int anio, int mes, int dia, int hora, int minuto);

} // namespace Reloj
