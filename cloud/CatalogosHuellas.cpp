#include "cloud/CatalogosHuellas.h"

namespace cloud {

const Catalogo& synchuellas()
{
    // Templates are base64 text: the transport percent-encodes their "+", "/"
    // and "=" once, like every other value.
    static const Catalogo m{
        .paso = "Huellas de Empleado",
        .listName = "huellas",
        .consulta = "SELECT EMPCDG, DEDO, TEMPLATE FROM EMPHUELLATBL ORDER BY EMPCDG, DEDO",
        .clave = {columna("EMPCDG"), columna("DEDO")},
        .funcion = "huellas.up",
        .campos = {{"empleadoid", columna("EMPCDG")}, {"dedo", columna("DEDO")}, {"template", columna("TEMPLATE")}},
        .codigo = columna("EMPCDG"),
        .nombre = columna("DEDO")};
    return m;
}

} // namespace cloud
