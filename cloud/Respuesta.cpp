/*
 * Checks the trimmed reply against a strict pattern before converting it.
 */
#include "cloud/Respuesta.h"
#include <QRegularExpression>

namespace cloud {

std::optional<double> numeroRespuesta(const QString& respuesta)
{
    // Anchored at both ends, so "1e5", "1,5" and "12 ok" are refused.
    static const QRegularExpression numero(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString limpio = respuesta.trimmed();
    if (!numero.match(limpio).hasMatch())
        return std::nullopt;
    return limpio.toDouble();
}

} // namespace cloud
