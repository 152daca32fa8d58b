/*
 * Describes the organisation tables as upload catalogues and registers them as steps of the sync
 * run. Each catalogue is a static built on its function's first call, which happens during
 * registration. The steps keep references to those statics and hand them to Sync::synccatalogo
 * when they run.
 */
#include "cloud/CatalogosOrganizacion.h"
#include "cloud/Catalogo.h"

namespace cloud {

// The table gives no separate address here, so cianbr fills both "nombre" and "direccion".
const Catalogo& syncsedes()
{
    static const Catalogo m{
        .paso = "Sedes",
        .listName = {},
        .consulta = "select * from esatbl",
        .clave = {columna("CIACDG"), columna("cianbr")},
        .funcion = "sede.up",
        .campos = {{"codigo", columna("CIACDG")}, {"nombre", columna("cianbr")}, {"direccion", columna("cianbr")}},
        .codigo = columna("CIACDG"),
        .nombre = columna("cianbr")};
    return m;
}

// Code and name together form the key, so a renamed department no longer matches its listed entry
// and is sent again.
const Catalogo& syncdeptos()
{
    static const Catalogo m{.paso = "Departamentos",
                            .listName = {},
                            .consulta = "select * from dpttbl",
                            .clave = {columna("DPTCDG"), columna("DptNbr")},
                            .funcion = "departamento.up",
                            .campos = {{"codigo", columna("DPTCDG")}, {"nombre", columna("DptNbr")}},
                            .codigo = columna("DPTCDG"),
                            .nombre = columna("DptNbr")};
    return m;
}

// The department is part of the key: position 3 of departments 1 and 2 gives two different keys,
// even under the same name.
const Catalogo& synccargos()
{
    static const Catalogo m{
        .paso = "Cargos",
        .listName = {},
        .consulta = "select * from crgtbl",
        .clave = {columna("DPTCDG"), columna("CRGCDG"), columna("CrgNbr")},
        .funcion = "cargo.up",
        .campos = {{"codigo", columna("CRGCDG")}, {"nombre", columna("CrgNbr")}, {"departamento", columna("DPTCDG")}},
        .codigo = columna("CRGCDG"),
        .nombre = columna("CrgNbr")};
    return m;
}

const Catalogo& syncccostos()
{
    // Only an exact "A" is an active cost centre.
    const Valor estado = [](const BD::RowSet& fila) {
        // The raw text is compared, without trimming or change of case: "a", "A " and NULL all
        // give "0".
        return fila.value("cstact").toString() == QLatin1String("A") ? QStringLiteral("1") : QStringLiteral("0");
    };
    static const Catalogo m{
        .paso = "Centros de Costo",
        .listName = "ccostos",
        .consulta = "select * from csttbl",
        .clave = {columna("CSTCDG"), columna("CstNbr")},
        .funcion = "ccosto.up",
        .campos = {{"codigo", columna("CSTCDG")}, {"nombre", columna("CstNbr")}, {"estado", estado}},
        .codigo = columna("CSTCDG"),
        .nombre = columna("CstNbr")};
    return m;
}

void registraOrganizacion(Sync& sync)
{
    using Miembro = const Catalogo& (*)();
    const std::pair<const char*, Miembro> miembros[] = {{"syncsedes", &syncsedes},
                                                        {"syncdeptos", &syncdeptos},
                                                        {"synccargos", &synccargos},
                                                        {"syncccostos", &syncccostos}};
    for (const auto& [nombre, miembro] : miembros) {
        const Catalogo& m = miembro();
        // The capture by reference outlives the loop because m names the function's static, not a
        // local copy. A member that returned a temporary catalogue would leave the step with a
        // dangling reference.
        sync.registraPaso(nombre, [&m](Sync& s) { s.synccatalogo(m); });
    }
}

} // namespace cloud
