#pragma once
#include <optional>
#include <QString>
#include <QTime>

namespace station {

// A number typed by the user, in the locale's number format; nothing when the
// text is not a (finite) number.
std::optional<double> LeeNumero(const QString& texto);

// True when the time falls in a minute of the reading grid that starts at
// `desde` o'clock and repeats every `cada` minutes:
// m = (hour - desde) * 60 + minute, r = m mod cada, both rounded to the nearest
// integer (ties to even), r taking the sign of m; due when r is 0.
// The texts may come straight from Lector.ini: a `desde` that is not a number
// counts as 0, a `cada` that is not a number or rounds to 0 counts as 1, the
// same values the fields' validation would put in their place.
bool EnRejilla(const QTime& hora, const QString& cada, const QString& desde);

// Validation of a schedule field when it loses the focus: the text itself when
// it is a number within [minimo, maximo], otherwise `reemplazo`.
QString ValidaCampo(const QString& texto, double minimo, double maximo, const QString& reemplazo);

} // namespace station
