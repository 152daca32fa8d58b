/*
 * Converts a database value to text according to the type it arrives in. textoValor settles nulls
 * first and passes dates and times to the helpers above it.
 */
#include "cloud/TextoValor.h"
#include <QDateTime>
#include "support/Ansi.h"

namespace cloud {

namespace {
QString textoFecha(const QDate& fecha)
{
    return fecha.toString(QStringLiteral("yyyyMMdd"));
}

QString textoHora(const QTime& hora)
{
    return hora.toString(hora.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}

QString textoMomento(const QDateTime& momento)
{
    // Tested before midnight, so day zero at 00:00 gives "00:00" and not a date.
    if (momento.date() == QDate(1899, 12, 30))
        return textoHora(momento.time());
    if (momento.time() == QTime(0, 0))
        return textoFecha(momento.date());
    return textoFecha(momento.date()) + ' ' + textoHora(momento.time());
}
} // namespace

QString textoValor(const QVariant& valor)
{
    // Must come before the switch, where a null of a numeric type would read as 0.
    if (valor.isNull())
        return QString();
    switch (valor.typeId()) {
    case QMetaType::QString:
        return valor.toString();
    case QMetaType::QByteArray:
        return Ansi::decode(valor.toByteArray());
    case QMetaType::Bool:
        return valor.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3". From 1e15 upwards the text
        // takes exponent form, "1e+15".
        return QString::number(valor.toDouble(), 'g', 15);
    case QMetaType::Float:
        return QString::number(valor.toFloat(), 'g', 7);
    case QMetaType::QDate:
        return textoFecha(valor.toDate());
    case QMetaType::QTime:
        return textoHora(valor.toTime());
    case QMetaType::QDateTime:
        return textoMomento(valor.toDateTime());
    default:
        // Integers of every width.
        return valor.toString();
    }
}

} // namespace cloud
