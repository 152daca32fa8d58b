#pragma once
#include "cloud/Catalogo.h"

namespace cloud {

// The station's clocks, each with its serial, and the product's users with
// their passwords decoded.
const Catalogo& syncrelojes();
const Catalogo& syncusuarios();

} // namespace cloud
