/*
 * Turns text into percent-encoded Windows-1252 bytes and joins the encoded pairs into a form body.
 */
#include "cloud/Formulario.h"
#include "support/Ansi.h"

namespace cloud {

QByteArray codifica(const QString& valor)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray salida;
    for (unsigned char b : Ansi::encode(valor)) {
        const bool libre = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
                           || b == '_' || b == '.' || b == '~';
        if (libre) {
            salida += char(b);
        } else {
            salida += '%';
            // The high half of the byte goes first: "ñ" is byte 0xF1 and becomes %F1.
            salida += hex[b >> 4];
            salida += hex[b & 15];
        }
    }
    return salida;
}

QByteArray codificaFormulario(const Formulario& campos)
{
    QByteArray cuerpo;
    for (const auto& [nombre, valor] : campos) {
        if (!cuerpo.isEmpty())
            cuerpo += '&';
        // Names are encoded too, so an "&" or "=" inside either part cannot split the pair.
        cuerpo += codifica(nombre) + '=' + codifica(valor);
    }
    return cuerpo;
}

} // namespace cloud
