#pragma once
#include "cloud/Catalogo.h"

namespace cloud {

// The station's clocks, each with its serial, and the product's users with
// their passwords decoded.
const Catalogo& syncrelojes();
const Catalogo& syncusuarios();

// The users' position of the run: their decoded passwords go to the service
// only over HTTPS; with another address the users are not sent and the sync
// log says so.
void pasoUsuarios(Sync& sync);

} // namespace cloud
