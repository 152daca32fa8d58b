#include "clocks/TimeTexts.h"

namespace Reloj {
namespace {
// The punch download forms a stamp for every record of a terminal's log, so
// the parts are written digit by digit instead of through a date-time value
// (which would also move a wall-clock time inside a daylight-saving gap).
QString formatParts(int anio, int mes, int dia, int hora, int minuto, const char* pattern)
{
    if (!QDate::isValid(anio, mes, dia) || !QTime::isValid(hora, minuto, 0))
        return QString();
    if (anio < 1 || anio > 9999)
        return QDateTime(QDate(anio, mes, dia), QTime(hora, minuto)).toString(QLatin1String(pattern));
    QString out = QString::fromLatin1(pattern);
    const auto field = [&out](const char* code, int value) {
        const qsizetype at = out.indexOf(QLatin1String(code));
        if (at >= 0)
            for (qsizetype i = qsizetype(qstrlen(code)) - 1; i >= 0; --i, value /= 10)
                out[at + i] = QChar(u'0' + value % 10);
    };
    if (out.contains(QLatin1String("yyyy")))
        field("yyyy", anio);
    else
        field("yy", anio % 100);
    field("MM", mes);
    field("dd", dia);
    field("HH", hora);
    field("mm", minuto);
    return out;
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
