#pragma once
#include <optional>
#include <QString>

namespace cloud {

// The numeric value of an upload reply. Blanks and line ends around the number
// are ignored; the number is decimal digits with an optional sign and an
// optional "." fraction. Any other text (also "" and "error") is no number.
std::optional<double> numeroRespuesta(const QString& respuesta);

} // namespace cloud
