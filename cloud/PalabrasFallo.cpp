/*
 * Looks for fixed failure words anywhere in a text, even inside longer words.
 */
#include "cloud/PalabrasFallo.h"

namespace cloud {

bool tienePalabraDeFallo(const QString& texto)
{
    for (const char* palabra : {"cancel", "problem", "error", "kronvia"})
        if (texto.contains(QLatin1String(palabra)))
            return true;
    return false;
}

} // namespace cloud
