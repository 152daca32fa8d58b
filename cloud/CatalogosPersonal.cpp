/*
 * Describes the people tables as upload catalogues: categories, employees and daily observations.
 * Each function returns a static Catalogo built on its first call, and Sync::synccatalogo reads
 * the rows and sends them by that description. Two twists need code of their own: observation
 * dates are rewritten for the cloud, and a refused employee gets a log line that names the
 * rejected reference instead of the bare reply number.
 */
#include "cloud/CatalogosPersonal.h"
#include "cloud/FechaHora.h"
#include "cloud/Respuesta.h"
#include "cloud/Sync.h"
#include "cloud/TextoValor.h"

namespace cloud {

namespace {
// The observation's day as two-digit year, month and day; a value that holds
// no date goes out as it is.
QString fechaObservacion(const BD::RowSet& fila)
{
    const QVariant valor = fila.value(QStringLiteral("FLTFCH"));
    // 2024-03-05 goes out as "240305", whether the column holds a date, a date-time or a text that
    // fechaDe can parse. The fallback keeps an unreadable value visible in the key and in the
    // refusal line.
    const QDate fecha = fechaDe(valor);
    return fecha.isValid() ? fecha.toString(QStringLiteral("yyMMdd")) : textoValor(valor);
}

// The service tells which reference of an employee it did not know by the reply.
QString datoRechazado(const QString& respuesta)
{
    static const std::pair<double, const char*> palabras[] = {
        {-3, "sede"}, {-4, "cargo"}, {-5, "departamento"}, {-6, "ccosto"}, {-7, "jornada"}};
    // A reply that is no number leaves the optional empty; it then equals no entry and ends in the
    // general wording, as does an unlisted number. A reply of -4 gives "cargo". Comparing doubles
    // for equality is exact here because the codes are small whole numbers.
    const std::optional<double> numero = numeroRespuesta(respuesta);
    for (const auto& [codigo, palabra] : palabras)
        if (numero == codigo)
            return QString::fromLatin1(palabra);
    return QStringLiteral("otro dato");
}
} // namespace

// Just code and name are in the key: a row already listed under both is not sent again when only
// its "extras" changed.
const Catalogo& synccategorias()
{
    static const Catalogo m{
        .paso = "Categorias",
        .listName = {},
        .consulta = "select * from cattbl",
        .clave = {columna("catcdg"), columna("catnbr")},
        .funcion = "categorias.up",
        .campos = {{"codigo", columna("catcdg")}, {"nombre", columna("catnbr")}, {"extras", columna("extras")}},
        .codigo = columna("catcdg"),
        .nombre = columna("catnbr")};
    return m;
}

// The body refers to other catalogues by code (site, department, position, cost centre, shift),
// and the service refuses an employee whose reference it does not know. The key holds code and
// name alone, so a change in another column does not by itself make a listed employee go out
// again.
const Catalogo& syncempleados()
{
    static const Catalogo m{.paso = "Empleados",
                            .listName = {},
                            .consulta = "select * from emptbl",
                            .clave = {columna("EMPCDG"), columna("EmpNbr")},
                            .funcion = "empleado.up",
                            .campos = {{"sede", columna("EsaCdg")},
                                       {"codigo", columna("EMPCDG")},
                                       {"tipoid", columna("doccdg")},
                                       {"identificacion", columna("empident")},
                                       {"nombre", columna("EmpNbr")},
                                       {"departamento", columna("DPTCDG")},
                                       {"cargo", columna("CRGCDG")},
                                       {"estado", columna("activo")},
                                       {"ccosto", columna("ccosto")},
                                       {"extras", columna("extras")},
                                       {"festivos", columna("festivos")},
                                       {"sueldo", columna("sueldo")},
                                       {"jornada", columna("empjrn")},
                                       {"categoria", columna("catcdg")}},
                            .codigo = columna("EMPCDG"),
                            .nombre = columna("EmpNbr"),
                            .lineaRechazo = [](Sync& s, const BD::RowSet& fila, const QString& respuesta) {
                                // The caption comes from the running Sync, which synccatalogo sets
                                // from the catalogue's paso. Employee 17 refused with -5 is logged
                                // as "Error en Empleados: 17-", the name, and "|Respuesta
                                // Servidor: Dato no valido en departamento". The pieces before "|"
                                // follow the layout of the plain refusal line.
                                return QStringLiteral("Error en ") + s.paso + ": " + textoValor(fila.value("EMPCDG"))
                                       + "-" + textoValor(fila.value("EmpNbr"))
                                       + "|Respuesta Servidor: Dato no valido en " + datoRechazado(respuesta);
                            }};
    return m;
}

// An observation is identified by employee and day, for example "17|240305". The same function,
// fechaObservacion, feeds the key, the "fecha" field and the refusal line, so the three cannot
// drift apart; a new date format belongs in that function, not in one of its uses.
const Catalogo& syncobservaciones()
{
    static const Catalogo m{
        .paso = "Observaciones",
        .listName = "observaciones",
        .consulta = "SELECT CIACDG, EMPCDG, FLTFCH, FLText, FLTFES, FLTOBS, HRAENT, HRASAL, HRADES, CCOSTO, HRAPEN, "
                    "JRNNOC, JRNEXA, HRAMIN, CANT FROM FLTTBL",
        .clave = {columna("EMPCDG"), fechaObservacion},
        .funcion = "observacion.up",
        .campos = {{"empleadoid", columna("EMPCDG")},
                   {"fecha", fechaObservacion},
                   {"extras", columna("FLText")},
                   {"festivos", columna("FLTFES")},
                   {"observacion", columna("FLTOBS")},
                   {"inhora", columna("HRAENT")},
                   {"outhora", columna("HRASAL")},
                   {"descanso", columna("HRADES")},
                   {"ccostoid", columna("CCOSTO")},
                   {"pendiente", columna("HRAPEN")},
                   {"nocturna", columna("JRNNOC")},
                   {"entradaexacta", columna("JRNEXA")},
                   {"estrictamins", columna("HRAMIN")},
                   {"cantidad", columna("CANT")}},
        .codigo = columna("EMPCDG"),
        .nombre = fechaObservacion};
    return m;
}

} // namespace cloud
