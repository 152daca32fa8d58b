#pragma once
#include "cloud/Catalogo.h"
#include "cloud/Sync.h"

namespace cloud {

// The organisation catalogues: sites, departments, positions, cost centres.
const Catalogo& syncsedes();
const Catalogo& syncdeptos();
const Catalogo& synccargos();
const Catalogo& syncccostos();

// Puts the four members in their positions of the run.
void registraOrganizacion(Sync& sync);

} // namespace cloud
