/*
 * Hands all callers one shared, mutable Environment.
 */
#include "clocks/Environment.h"

namespace Reloj {

Environment& environment()
{
    // Built on first call, its pointers null until filled.
    static Environment env;
    return env;
}

} // namespace Reloj
