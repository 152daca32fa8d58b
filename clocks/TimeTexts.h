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

// Whether the parts form a date QDate::isValid takes and a time of day
// QTime::isValid takes (seconds included), without a call per part: a
// download asks it of every record.
bool MomentoValido(int anio, int mes, int dia, int hora, int minuto, int segundo);

// True when SelloPartes gives a positive number, without forming it.
bool SelloPositivo(int anio, int mes, int dia, int hora, int minuto);

// The stamp of SelloPartes written as 10 bytes at `destino`, for lines formed
// in the bytes of the files. False, writing nothing, when the parts form no
// valid date-time or the year has no four digits (SelloPartes then tells).
bool SelloEnBytes(char* destino, int anio, int mes, int dia, int hora, int minuto);

// SelloFecha of the process clock's moment, for a run that stamps many rows:
// the clock is read for its local time once per minute, and otherwise only
// for its milliseconds, which tell when the minute has passed (local time
// changes its offset at whole minutes only).
class SelloDeAhora {
public:
    const QString& sello();

private:
    QString sello_;
    qint64 desde_ = 0; // the minute's bounds, milliseconds since the epoch
    qint64 hasta_ = 0;
};

} // namespace Reloj
