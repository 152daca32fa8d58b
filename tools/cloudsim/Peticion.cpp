/*
 * Splits form-encoded text into decoded name and value pairs and looks values up by name.
 */
#include "Peticion.h"
#include "support/Ansi.h"

namespace cloudsim {

namespace {
QString decodifica(QByteArray texto)
{
    // "+" goes first, so that a plus sign sent as "%2B" survives.
    texto.replace('+', ' ');
    return Ansi::decode(QByteArray::fromPercentEncoding(texto));
}
} // namespace

Campos decodificaCampos(const QByteArray& texto)
{
    Campos campos;
    if (texto.isEmpty())
        return campos;
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its field.
    for (const QByteArray& par : texto.split('&')) {
        const qsizetype igual = par.indexOf('=');
        if (igual < 0)
            campos.append({decodifica(par), QString()});
        else
            campos.append({decodifica(par.left(igual)), decodifica(par.mid(igual + 1))});
    }
    return campos;
}

QString valor(const Campos& campos, const QString& nombre)
{
    // A repeated name gives its first value, a missing one a null text.
    for (const auto& [n, v] : campos)
        if (n == nombre)
            return v;
    return QString();
}

} // namespace cloudsim
