#pragma once
#include "cloud/Catalogo.h"

namespace cloud {

// The enrolled fingerprint templates, one per employee and finger.
const Catalogo& synchuellas();

} // namespace cloud
