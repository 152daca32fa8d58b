#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace cloud {

// A form body: pairs of a field name and its value, in the order they are sent.
using Formulario = QList<QPair<QString, QString>>;

// Percent-encoding of the Windows-1252 bytes of a value: letters, digits and
// "-", "_", ".", "~" stay, every other byte becomes %XX (a space too), so the
// service decodes exactly the value that was meant.
QByteArray codifica(const QString& valor);
// name=value pairs joined by "&", every value encoded; "" for an empty form.
QByteArray codificaFormulario(const Formulario& campos);

} // namespace cloud
