/*
 * Turns database values into a QDate or QTime, whether the column delivers a native type or text.
 * Native types are taken directly; text is tried against fixed formats, the short ones first and
 * full moments last. Failure shows only as an invalid result, which callers must test.
 */
#include "cloud/FechaHora.h"
#include <QDateTime>

namespace cloud {

namespace {
QDateTime momentoDeTexto(const QString& texto)
{
    for (const char* formato : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm",
                                "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss.zzz"}) {
        // The whole text must match a format: "2024-03-05T08:30" fails the first three and is
        // taken by the fourth.
        const QDateTime t = QDateTime::fromString(texto, QLatin1String(formato));
        if (t.isValid())
            return t;
    }
    return {};
}
} // namespace

QDate fechaDe(const QVariant& valor)
{
    if (valor.isNull())
        return {};
    if (valor.typeId() == QMetaType::QDate)
        return valor.toDate();
    if (valor.typeId() == QMetaType::QDateTime)
        return valor.toDateTime().date();
    const QString texto = valor.toString().trimmed();
    for (const char* formato : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(texto, QLatin1String(formato));
        if (d.isValid())
            return d;
    }
    // A full moment gives just its day; when nothing matches, the date of an invalid QDateTime is
    // itself invalid.
    return momentoDeTexto(texto).date();
}

QTime horaDe(const QVariant& valor)
{
    if (valor.isNull())
        return {};
    if (valor.typeId() == QMetaType::QTime)
        return valor.toTime();
    if (valor.typeId() == QMetaType::QDateTime)
        return valor.toDateTime().time();
    const QString texto = valor.toString().trimmed();
    // The "H" formats admit an hour of one digit, such as "7:05".
    for (const char* formato : {"HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm", "HH:mm:ss.zzz"}) {
        const QTime t = QTime::fromString(texto, QLatin1String(formato));
        if (t.isValid())
            return t;
    }
    return momentoDeTexto(texto).time();
}

} // namespace cloud
