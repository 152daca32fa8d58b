/*
 * Parses the schedule texts and applies them, with LeeNumero shared by the grid test and the field
 * validation so both accept the same numbers.
 */
#include "station/Schedule.h"

#include <cmath>
#include <QLocale>

#include "support/Nearest.h"

namespace station {

std::optional<double> LeeNumero(const QString& texto)
{
    bool ok = false;
    const double v = QLocale().toDouble(texto.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool EnRejilla(const QTime& hora, const QString& cada, const QString& desde)
{
    const double inicio = LeeNumero(desde).value_or(0.0);
    double divisor = support::nearest(LeeNumero(cada).value_or(1.0));
    // A text such as "0.4" rounds to 0, and fmod by 0 gives NaN, which would never equal 0.
    if (divisor == 0.0)
        divisor = 1.0;
    // For 06:15 with a start of 8 this is -105; modulo 30 leaves -15, so it is not due.
    const double m = support::nearest((hora.hour() - inicio) * 60.0 + hora.minute());
    // fmod keeps the sign of the dividend, as the grid rule asks.
    return std::fmod(m, divisor) == 0.0;
}

QString ValidaCampo(const QString& texto, double minimo, double maximo, const QString& reemplazo)
{
    const std::optional<double> v = LeeNumero(texto);
    if (!v || *v < minimo || *v > maximo)
        return reemplazo;
    return texto;
}

} // namespace station
