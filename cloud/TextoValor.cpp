#include "cloud/TextoValor.h"

namespace cloud {

QString textoValor(const QVariant& valor)
{
    return valor.isNull() ? QString() : valor.toString();
}

} // namespace cloud
