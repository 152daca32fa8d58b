#include "cloud/CatalogosOrganizacion.h"
#include "cloud/CatalogosRegistro.h"
#include "cloud/Sync.h"

namespace cloud {

// Every catalogue family registers its members here; a position of the run
// whose member is not registered is passed over.
void registraMiembros(Sync& sync)
{
    registraOrganizacion(sync);
    registraCatalogos(sync);
}

} // namespace cloud
