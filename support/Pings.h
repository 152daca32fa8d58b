#pragma once
#include <QString>
#include <QVariant>

namespace Pings {

// Field n (from 1) of a separated line. An empty line gives the empty value
// (a null QVariant: "" as text, 0 as a number); otherwise the field's text.
QVariant Campo(const QString& linea, qint16 n, const QString& separador);

} // namespace Pings
