#include "clocks/TimeTexts.h"

namespace Reloj {
namespace {
QString formatParts(int anio, int mes, int dia, int hora, int minuto, const char* pattern)
{
    const QDate d(anio, mes, dia);
    const QTime t(hora, minuto, 0);
    if (!d.isValid() || !t.isValid())
        return QString();
    return QDateTime(d, t).toString(QLatin1String(pattern));
}
} // namespace

QString SelloFecha(const QDateTime& t) { return t.toString(QStringLiteral("yyMMddHHmm")); }

QString SelloPartes(int anio, int mes, int dia, int hora, int minuto)
{
    return formatParts(anio, mes, dia, hora, minuto, "yyMMddHHmm");
}

QString FechaPartes(int anio, int mes, int dia, int hora, int minuto)
{
    return formatParts(anio, mes, dia, hora, minuto, "yyyy/MM/dd");
}

QString HoraPartes(int anio, int mes, int dia, int hora, int minuto)
{
    return formatParts(anio, mes, dia, hora, minuto, "HH:mm");
}

} // namespace Reloj
