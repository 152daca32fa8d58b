#include "support/Pings.h"

namespace Pings {

QVariant Campo(const QString& linea, qint16 n, const QString& separador)
{
    if (linea.isEmpty())
        return QVariant();
    const QString separator = separador.isEmpty() ? QStringLiteral(";") : separador;
    qsizetype p = linea.indexOf(separator);
    if (p < 0)
        return linea;
    qsizetype start = 0;
    int count = 0;
    while (p >= 0) {
        if (++count == n)
            // With a separator longer than one character an overlapping match
            // can lie before the field's start: that field is empty.
            return linea.mid(start, qMax<qsizetype>(0, p - start));
        start = p + separator.size();
        p = linea.indexOf(separator, p + 1);
    }
    return linea.mid(start);
}

} // namespace Pings
