/*
 * Registers the remaining catalogue members with the sync run, each as a named step that passes
 * its static catalogue to Sync::synccatalogo. Building the catalogues here reads no table; the
 * queries belong to the steps.
 */
#include "cloud/CatalogosRegistro.h"
#include "cloud/CatalogosHuellas.h"
#include "cloud/CatalogosJornadas.h"
#include "cloud/CatalogosPersonal.h"
#include "cloud/CatalogosRelojes.h"
#include "cloud/Sync.h"

namespace cloud {

void registraCatalogos(Sync& sync)
{
    using Miembro = const Catalogo& (*)();
    const std::pair<const char*, Miembro> miembros[] = {
        {"syncjornadas", &syncjornadas},       {"syncjornadadias", &syncjornadadias},
        {"synccategorias", &synccategorias},   {"syncrelojes", &syncrelojes},
        {"syncmarcaciones", &syncmarcaciones}, {"syncempleados", &syncempleados},
        {"syncempjornada", &syncempjornada},   {"syncautoextras", &syncautoextras},
        {"synchuellas", &synchuellas},         {"syncobservaciones", &syncobservaciones}};
    for (const auto& [nombre, miembro] : miembros) {
        const Catalogo& m = miembro();
        sync.registraPaso(nombre, [&m](Sync& s) { s.synccatalogo(m); });
    }
    // Users are registered through their own function, not in the table above, because
    // pasoUsuarios checks for HTTPS first; a plain entry would skip that check.
    sync.registraPaso(QStringLiteral("syncusuarios"), &pasoUsuarios);
}

} // namespace cloud
