/*
 * Describes how the working-time tables are turned into uploads: the query, the key, the body
 * fields and the conversions the cloud's formats need. Each public function builds its Catalogo
 * once, on the first call, and returns a reference to that static, which Sync::synccatalogo then
 * walks row by row. The small helpers convert single values, and where one serves both the key and
 * the body, the two must keep the same form. Nothing here touches the database or the network
 * itself.
 */
#include "cloud/CatalogosJornadas.h"
#include "cloud/FechaHora.h"
#include "cloud/TextoValor.h"

namespace cloud {

namespace {
QString bandera(bool si)
{
    return si ? QStringLiteral("1") : QStringLiteral("0");
}

// A time of day as the cloud keeps shift hours: "hhnn", 24-hour clock.
Valor horaCorta(const QString& columna)
{
    // The column name is captured by copy because the lambda lives on in the static catalogue. A
    // stored 07:30 goes out as "0730"; a value in which horaDe finds no time gives an empty text.
    return [columna](const BD::RowSet& fila) { return horaDe(fila.value(columna)).toString(QStringLiteral("HHmm")); };
}

// Overtime dates are written "yyyyMMdd"; the cloud takes the last six characters.
Valor ultimosSeis(const QString& columna)
{
    // "20240315" becomes "240315". A text of six characters or fewer passes whole, so an empty
    // date stays empty.
    return [columna](const BD::RowSet& fila) { return textoValor(fila.value(columna)).right(6); };
}

// Local days run 1 to 7 and 0 for none; the cloud counts 0 to 6 and 8 for none.
QString diaNube(const BD::RowSet& fila)
{
    // 1 goes out as 0 and 7 as 6. A NULL day reads as 0 through toInt and so goes out as 8, like a
    // stored 0.
    const int dia = fila.value(QStringLiteral("DIASEM")).toInt();
    return QString::number(dia == 0 ? 8 : dia - 1);
}

// One direction when the group has exactly one, else -1.
QString direccion(const BD::RowSet& fila)
{
    // DC counts the rows of the group whose DIRMRC is not NULL, not the distinct values: two rows
    // with the same direction already give "-1", as does a group with none. With DC at 1, the
    // minimum in D1 is that single direction.
    return fila.value(QStringLiteral("DC")).toInt() == 1 ? textoValor(fila.value(QStringLiteral("D1")))
                                                         : QStringLiteral("-1");
}
} // namespace

// JRNTBL also holds the daily hours that syncjornadadias reads, so one shift can fill several
// rows. The "distinct" over columns without the day folds them into one row per shift, as long as
// those columns agree; adding a daily column to the query would send a shift once per day.
const Catalogo& syncjornadas()
{
    const Valor estado = [](const BD::RowSet& f) {
        return bandera(textoValor(f.value("jrnact")) == QLatin1String("A"));
    };
    // A NULL hranum reads as 0 and gives "0"; the amount itself travels separately in
    // "cantidadnumerada".
    const Valor numerada = [](const BD::RowSet& f) { return bandera(f.value("hranum").toDouble() > 0); };
    // The shift counts as strict when hraest holds a value other than "00:00"; NULL is tested
    // first so that it counts as not strict.
    const Valor estricta = [](const BD::RowSet& f) {
        const QVariant v = f.value("hraest");
        return bandera(!v.isNull() && textoValor(v) != QLatin1String("00:00"));
    };
    // The lambdas above are copied into the static on the first call; later calls build them again
    // without effect.
    static const Catalogo m{
        .paso = "Jornadas",
        .listName = {},
        .consulta = "select distinct jrncdg,jrnnbr,jrnact,jrnnoc,hranum,jrnexa,hraest,esacdg from jrntbl",
        .clave = {columna("JRNCDG"), columna("JrnNbr")},
        .funcion = "jornadas.up",
        .campos = {{"codigo", columna("JRNCDG")},
                   {"nombre", columna("JrnNbr")},
                   {"estado", estado},
                   {"nocturna", columna("JrnNoc")},
                   {"numerada", numerada},
                   {"cantidadnumerada", columna("hranum")},
                   {"entradaexacta", columna("JrnExa")},
                   {"estricta", estricta},
                   {"estrictamins", columna("hraest")},
                   {"sedeid", columna("EsaCdg")}},
        .codigo = columna("JRNCDG"),
        .nombre = columna("JrnNbr")};
    return m;
}

// The key carries the day already converted by diaNube, as the body does: shift 12 on local day 1
// is looked up as "12|0". Changing the conversion in one place only would make the lookup miss
// rows that were sent.
const Catalogo& syncjornadadias()
{
    static const Catalogo m{.paso = "Jornadas Detalle",
                            .listName = "jornadadias",
                            .consulta = "SELECT JRNCDG, DIASEM, JRNHRAINI, JRNHRAFIN, JRNHRADES, HRAMIN FROM JRNTBL",
                            .clave = {columna("JRNCDG"), diaNube},
                            .funcion = "jornadadia.up",
                            .campos = {{"jornadaid", columna("JRNCDG")},
                                       {"dia", diaNube},
                                       {"inicio", horaCorta("JRNHRAINI")},
                                       {"fin", horaCorta("JRNHRAFIN")},
                                       {"descanso", columna("JRNHRADES")},
                                       {"tiempominimo", columna("HraMin")}},
                            .codigo = columna("JRNCDG"),
                            .nombre = columna("JRNCDG")};
    return m;
}

// Employee and shift together make the key, so an employee with two shifts is sent twice. Both
// codes also fill the refusal line, which has no real name to show.
const Catalogo& syncempjornada()
{
    static const Catalogo m{
        .paso = "Jornadas de Empleado",
        .listName = "empjornadas",
        .consulta = "SELECT EMPCDG, HRACDG, HRADIF FROM JRNEMPTBL ORDER BY EMPCDG, HRACDG",
        .clave = {columna("EMPCDG"), columna("HraCdg")},
        .funcion = "empjornada.up",
        .campos = {{"empleadoid", columna("EMPCDG")}, {"jornadaid", columna("HraCdg")}, {"rango", columna("HRADIF")}},
        .codigo = columna("EMPCDG"),
        .nombre = columna("HraCdg")};
    return m;
}

// One authorisation is told from another by employee and day: employee 45 on "20240315" has the
// key "45|240315". The refusal line shows the same shortened date.
const Catalogo& syncautoextras()
{
    static const Catalogo m{
        .paso = "Autorizacion de Extras",
        .listName = "autoextras",
        .consulta = "SELECT CIACDG, EMPCDG, FECHA, HORAS, OBSERVACION, AUTOR, AUTORFECHA FROM AUTOEXTRAS;",
        .clave = {columna("EMPCDG"), ultimosSeis("FECHA")},
        .funcion = "autoextras.up",
        .campos = {{"empleadoid", columna("EMPCDG")},
                   {"fecha", ultimosSeis("FECHA")},
                   {"tiempo", columna("HORAS")},
                   {"observacion", columna("OBSERVACION")},
                   {"autoriza", columna("AUTOR")},
                   {"autofecha", ultimosSeis("AUTORFECHA")}},
        .codigo = columna("EMPCDG"),
        .nombre = ultimosSeis("FECHA")};
    return m;
}

const Catalogo& syncmarcaciones()
{
    // The punch code comes with its group: the lowest code among the group's
    // rows (they normally share one), so the grouping by function and name stays.
    static const Catalogo m{
        .paso = "Codigos de Marcacion",
        .listName = "marcaciones",
        .consulta = "SELECT KRVMRC, MIN(CDGMRC) AS CDGMRC, NBRMRC, MIN(DIRMRC) AS D1,MAX(DIRMRC) AS D2,"
                    "COUNT(DIRMRC) AS DC FROM TMRCTBL GROUP BY KRVMRC, NBRMRC",
        .clave = {columna("CDGMRC"), columna("NBRMRC")},
        .funcion = "marcaciones.up",
        .campos = {{"funcion", columna("KRVMRC")},
                   {"codigo", columna("CDGMRC")},
                   {"nombre", columna("NBRMRC")},
                   {"clase", columna("NBRMRC")},
                   {"dir", direccion}},
        .codigo = columna("CDGMRC"),
        .nombre = columna("NBRMRC")};
    return m;
}

} // namespace cloud
