// Every catalogue member of the schedules, people, users and fingerprints, run
// against the service simulator with its table filled on each backend: what
// is sent (bodies as received, in order), what is passed over because the
// service holds it, the refusal lines and the last progress caption.
#include <algorithm>
#include <QDirIterator>
#include <QFile>
#include <gmock/gmock.h>
#include "cloud/CatalogosHuellas.h"
#include "cloud/CatalogosJornadas.h"
#include "cloud/CatalogosPersonal.h"
#include "cloud/CatalogosRelojes.h"
#include "tests/cloud/CatalogFixture.h"

using namespace nubetest;

namespace {

// Checks catalogue members one at a time against a simulated service, on each database backend. A
// table of cases pairs source rows and entries already held with the requests, log lines and last
// caption expected; one test walks it, emptying the source table, seeding it, starting a service
// and calling synccatalogo. The other tests look at what the table cannot show: raw escaping,
// where passwords end up, and typed date columns. regla scripts a refusal: when one field of one
// function has the given value, the simulator answers with the given reply.
QJsonObject regla(const QString& funcion, const QString& campo, const QString& valor, const QString& respuesta)
{
    return {{"function", funcion}, {"when", QJsonObject{{campo, valor}}}, {"reply", respuesta}};
}

// The counters in the last caption tie the fields together: Registros counts rows or groups read,
// Enviados includes those the service already holds, and Nuevos counts only accepted ones. For
// Huellas, three rows with one held and one refused give 3, 3 and 1.
struct Caso {
    const char* nombre;
    const char* tabla;
    const cloud::Catalogo& (*miembro)();
    std::vector<Fila> filas;
    QString lista;              // the list the service is asked for; "" for none
    // Keys are two values joined by a bar, such as 123|241206. Matching ignores case: v|VIEJA
    // holds the code V named Vieja.
    QJsonArray tiene;           // entries the service holds in that list
    QJsonArray reglas;          // refusals
    QString funcion;            // upload function
    std::vector<Pares> cuerpos; // bodies the service receives, in order
    QStringList log;            // sync log lines
    QString leyenda;            // last caption
};

// Defined ahead of the rows that use it: constants in one file are initialised from top to bottom,
// and kJornadas copies this string.
const QString kJrn = "INSERT INTO jrntbl (JRNCDG, DIASEM, JRNNBR, JRNACT, JRNNOC, HRANUM, JRNEXA, HRAEST, ESACDG, "
                     "JRNHRAINI, JRNHRAFIN, JRNHRADES, HRAMIN) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Bound as SQL NULL. A null can arrive as an empty value, as in nocturna, but estado, numerada and
// estricta turn it into 0 and dir into -1.
const QVariant N; // null

// Five rows for four codes, used by two members. syncjornadas sends one body per code, so the two
// rows of code 1 merge and Registros is 4; syncjornadadias works per row and counts 5. Conversions
// to keep: JRNACT gives estado 1 for a capital A but 0 for a small one; HRANUM 2 gives numerada 1;
// HRAEST 00:15 gives estricta 1 and 00:00 gives 0. DIASEM 1 becomes dia 0 and 2 becomes 1, while 0
// becomes 8. The time 7:05 becomes 0705.
const std::vector<Fila> kJornadas = {
    {kJrn, {1, 1, "Diurna", "A", 0, 2, 1, "00:15", 3, "7:05", "18:30", "01:00", 30}},
    {kJrn, {1, 2, "Diurna", "A", 0, 2, 1, "00:15", 3, "08:00", "17:00", "01:00", 30}},
    {kJrn, {2, 0, "Noche", "a", 1, 0, 0, "00:00", 3, "22:00", "06:00", "00:30", 0}},
    {kJrn, {3, 1, "Libre", N, N, N, N, N, N, N, N, N, N}},
    {kJrn, {4, 3, "Vieja", "A", 0, 0, 0, "00:00", 3, "09:00", "10:00", "00:00", 0}},
};

const QString kEmp = "INSERT INTO emptbl (EMPCDG, EMPNBR, CIACDG, ESACDG, DOCCDG, EMPIDENT, DPTCDG, CRGCDG, ACTIVO, "
                     "CCOSTO, EXTRAS, FESTIVOS, SUELDO, EMPJRN, CATCDG) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Dates with slashes shrink to six digits: 2024/12/05 matches the held key 123|241205 and
// 2024/12/06 is sent as 241206. With the first held and the second refused, Nuevos ends at 0.
const QString kFlt = "INSERT INTO FLTTBL (CIACDG, EMPCDG, FLTFCH, FLTEXT, FLTFES, FLTOBS, HRAENT, HRASAL, HRADES, "
                     "CCOSTO, HRAPEN, JRNNOC, JRNEXA, HRAMIN, CANT) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// BOB, whose USRCLV is null, and CAT, whose USRCLV is "0", are passed over and left out of
// Enviados: four rows read, two sent and, with ANA refused, one new. This differs from entries the
// service holds, which do count in Enviados.
const QString kUsr = "INSERT INTO USRTBL (CIACDG, USRCDG, USRCLV, USRNBR, TIPCDG, USRACT, USRESA, PERMISOS) "
                     "VALUES (?,?,?,?,?,?,?,?)";
// FECHA 20241205 becomes 241205, and HORAS drops a zero fraction: 2.5 stays and 1.0 becomes 1. The
// ampersand in one OBSERVACION arrives whole only if it is escaped, as a bare one would end the
// field.
const QString kAut = "INSERT INTO AUTOEXTRAS (CIACDG, EMPCDG, FECHA, HORAS, OBSERVACION, AUTOR, AUTORFECHA) "
                     "VALUES (?,?,?,?,?,?,?)";
// Rows of one code merge into one entry, so five rows count as Registros 4. E appears with DIRMRC
// 1 and 2, and X with null; both go out as dir -1. S has only 2 and keeps it.
const QString kMrc = "INSERT INTO TMRCTBL (KRVMRC, CDGMRC, NBRMRC, DIRMRC) VALUES (?,?,?,?)";
const QString kHue = "INSERT INTO EMPHUELLATBL (EMPCDG, DEDO, TEMPLATE) VALUES (?,?,?)";
// Of three rows, 123|1 is held, 123|2 is accepted with its null HRADIF as an empty rango, and
// 124|1 is refused.
const QString kJem = "INSERT INTO JRNEMPTBL (EMPCDG, HRACDG, HRADIF) VALUES (?,?,?)";
const QString kCat = "INSERT INTO cattbl (CATCDG, CATNBR, EXTRAS) VALUES (?,?,?)";

// A refused row keeps its body in the expected list, because the service received it before
// answering; a held row has none.
const Caso kCasos[] = {
    {"Jornadas",
     "jrntbl",
     &cloud::syncjornadas,
     kJornadas,
     "jornadas",
     {"4|VIEJA"},
     {},
     "jornadas.up",
     {{{"codigo", "1"},
       {"nombre", "Diurna"},
       {"estado", "1"},
       {"nocturna", "0"},
       {"numerada", "1"},
       {"cantidadnumerada", "2"},
       {"entradaexacta", "1"},
       {"estricta", "1"},
       {"estrictamins", "00:15"},
       {"sedeid", "3"}},
      {{"codigo", "2"},
       {"nombre", "Noche"},
       {"estado", "0"},
       {"nocturna", "1"},
       {"numerada", "0"},
       {"cantidadnumerada", "0"},
       {"entradaexacta", "0"},
       {"estricta", "0"},
       {"estrictamins", "00:00"},
       {"sedeid", "3"}},
      {{"codigo", "3"},
       {"nombre", "Libre"},
       {"estado", "0"},
       {"nocturna", ""},
       {"numerada", "0"},
       {"cantidadnumerada", ""},
       {"entradaexacta", ""},
       {"estricta", "0"},
       {"estrictamins", ""},
       {"sedeid", ""}}},
     {},
     "Cargando Jornadas - Registros: 4, Enviados: 4, Nuevos: 3"},

    {"JornadaDias",
     "jrntbl",
     &cloud::syncjornadadias,
     kJornadas,
     "jornadadias",
     {"1|1", "4|2"},
     {regla("jornadadia.up", "jornadaid", "2", "0")},
     "jornadadia.up",
     {{{"jornadaid", "1"},
       {"dia", "0"},
       {"inicio", "0705"},
       {"fin", "1830"},
       {"descanso", "01:00"},
       {"tiempominimo", "30"}},
      {{"jornadaid", "2"},
       {"dia", "8"},
       {"inicio", "2200"},
       {"fin", "0600"},
       {"descanso", "00:30"},
       {"tiempominimo", "0"}},
      {{"jornadaid", "3"}, {"dia", "0"}, {"inicio", ""}, {"fin", ""}, {"descanso", ""}, {"tiempominimo", ""}}},
     {"Error en Jornadas Detalle: 2-2|Respuesta Servidor: 0"},
     "Cargando Jornadas Detalle - Registros: 5, Enviados: 5, Nuevos: 2"},

    {"EmpleadoJornadas",
     "JRNEMPTBL",
     &cloud::syncempjornada,
     {{kJem, {123, 1, 15}}, {kJem, {123, 2, N}}, {kJem, {124, 1, 0}}},
     "empjornadas",
     {"123|1"},
     {regla("empjornada.up", "empleadoid", "124", "-2")},
     "empjornada.up",
     {{{"empleadoid", "123"}, {"jornadaid", "2"}, {"rango", ""}},
      {{"empleadoid", "124"}, {"jornadaid", "1"}, {"rango", "0"}}},
     {"Error en Jornadas de Empleado: 124-1|Respuesta Servidor: -2"},
     "Cargando Jornadas de Empleado - Registros: 3, Enviados: 3, Nuevos: 1"},

    {"AutorizacionExtras",
     "AUTOEXTRAS",
     &cloud::syncautoextras,
     {{kAut, {1, 123, "20241205", 2.5, "Inventario & cierre", "ana", "20241204"}},
      {kAut, {1, 123, "20241206", 8.0, N, "ana", "20241206"}},
      {kAut, {1, 124, "20241205", 1.0, "x", "luis", N}}},
     "autoextras",
     {"123|241206"},
     {regla("autoextras.up", "empleadoid", "124", "0")},
     "autoextras.up",
     {{{"empleadoid", "123"},
       {"fecha", "241205"},
       {"tiempo", "2.5"},
       {"observacion", "Inventario & cierre"},
       {"autoriza", "ana"},
       {"autofecha", "241204"}},
      {{"empleadoid", "124"},
       {"fecha", "241205"},
       {"tiempo", "1"},
       {"observacion", "x"},
       {"autoriza", "luis"},
       {"autofecha", ""}}},
     {"Error en Autorizacion de Extras: 124-241205|Respuesta Servidor: 0"},
     "Cargando Autorizacion de Extras - Registros: 3, Enviados: 3, Nuevos: 1"},

    {"CodigosMarcacion",
     "TMRCTBL",
     &cloud::syncmarcaciones,
     {{kMrc, {1, "E", "Entrada", 1}},
      {kMrc, {1, "E", "Entrada", 2}},
      {kMrc, {2, "S", "Salida", 2}},
      {kMrc, {3, "X", "Extra", N}},
      {kMrc, {4, "V", "Vieja", 1}}},
     "marcaciones",
     {"v|VIEJA"},
     {regla("marcaciones.up", "codigo", "X", "-1")},
     "marcaciones.up",
     {{{"funcion", "1"}, {"codigo", "E"}, {"nombre", "Entrada"}, {"clase", "Entrada"}, {"dir", "-1"}},
      {{"funcion", "2"}, {"codigo", "S"}, {"nombre", "Salida"}, {"clase", "Salida"}, {"dir", "2"}},
      {{"funcion", "3"}, {"codigo", "X"}, {"nombre", "Extra"}, {"clase", "Extra"}, {"dir", "-1"}}},
     {"Error en Codigos de Marcacion: X-Extra|Respuesta Servidor: -1"},
     "Cargando Codigos de Marcacion - Registros: 4, Enviados: 4, Nuevos: 2"},

    {"Categorias",
     "cattbl",
     &cloud::synccategorias,
     {{kCat, {1, "Operarios", 1}}, {kCat, {2, "Admin", 0}}, {kCat, {3, "Gerencia", N}}},
     "categorias",
     {"2|admin"},
     {regla("categorias.up", "codigo", "3", "0")},
     "categorias.up",
     {{{"codigo", "1"}, {"nombre", "Operarios"}, {"extras", "1"}},
      {{"codigo", "3"}, {"nombre", "Gerencia"}, {"extras", ""}}},
     {"Error en Categorias: 3-Gerencia|Respuesta Servidor: 0"},
     "Cargando Categorias - Registros: 3, Enviados: 3, Nuevos: 1"},

    {"Empleados",
     "emptbl",
     &cloud::syncempleados,
     {{kEmp, {100, "Ana Pe\u00f1a", 1, 3, "CC", "1020", 5, 7, "S", 9, 1, 0, 1500000.5, 1, 2}},
      {kEmp, {123, "Luis", 1, 3, "CC", "1030", 99, 7, "S", 9, 0, 0, 900000.0, 1, 2}},
      {kEmp, {124, "Eva", 1, 3, "TI", "1040", 5, 7, "N", 9, 0, 0, 900000.0, 1, 2}},
      {kEmp, {125, "Held", 1, 3, "CC", "1050", 5, 7, "S", 9, 0, 0, 1.0, 1, 2}},
      {kEmp, {126, "Sol", 1, 3, "CC", "1060", 5, 7, "S", 9, 0, 0, N, 77, N}}},
     "empleados",
     {"125|held"},
     {regla("empleado.up", "codigo", "123", "-5"), regla("empleado.up", "codigo", "124", "0"),
      regla("empleado.up", "codigo", "126", "-7")},
     "empleado.up",
     {{{"sede", "3"},
       {"codigo", "100"},
       {"tipoid", "CC"},
       {"identificacion", "1020"},
       {"nombre", "Ana Pe\u00f1a"},
       {"departamento", "5"},
       {"cargo", "7"},
       {"estado", "S"},
       {"ccosto", "9"},
       {"extras", "1"},
       {"festivos", "0"},
       {"sueldo", "1500000.5"},
       {"jornada", "1"},
       {"categoria", "2"}},
      {{"sede", "3"},
       {"codigo", "123"},
       {"tipoid", "CC"},
       {"identificacion", "1030"},
       {"nombre", "Luis"},
       {"departamento", "99"},
       {"cargo", "7"},
       {"estado", "S"},
       {"ccosto", "9"},
       {"extras", "0"},
       {"festivos", "0"},
       {"sueldo", "900000"},
       {"jornada", "1"},
       {"categoria", "2"}},
      {{"sede", "3"},
       {"codigo", "124"},
       {"tipoid", "TI"},
       {"identificacion", "1040"},
       {"nombre", "Eva"},
       {"departamento", "5"},
       {"cargo", "7"},
       {"estado", "N"},
       {"ccosto", "9"},
       {"extras", "0"},
       {"festivos", "0"},
       {"sueldo", "900000"},
       {"jornada", "1"},
       {"categoria", "2"}},
      {{"sede", "3"},
       {"codigo", "126"},
       {"tipoid", "CC"},
       {"identificacion", "1060"},
       {"nombre", "Sol"},
       {"departamento", "5"},
       {"cargo", "7"},
       {"estado", "S"},
       {"ccosto", "9"},
       {"extras", "0"},
       {"festivos", "0"},
       {"sueldo", ""},
       {"jornada", "77"},
       {"categoria", ""}}},
     {"Error en Empleados: 123-Luis|Respuesta Servidor: Dato no valido en departamento",
      "Error en Empleados: 124-Eva|Respuesta Servidor: Dato no valido en otro dato",
      "Error en Empleados: 126-Sol|Respuesta Servidor: Dato no valido en jornada"},
     "Cargando Empleados - Registros: 5, Enviados: 5, Nuevos: 1"},

    {"Observaciones",
     "FLTTBL",
     &cloud::syncobservaciones,
     {{kFlt, {1, 123, "2024/12/05", 1, 0, "Llego tarde", "07:05", "17:00", "01:00", 9, "00:10", 0, 1, 15, 2.5}},
      {kFlt, {1, 123, "2024/12/06", 0, 1, N, "08:00", "18:00", "01:00", 9, "00:00", 1, 0, 0, 1.0}}},
     "observaciones",
     {"123|241205"},
     {regla("observacion.up", "fecha", "241206", "0")},
     "observacion.up",
     {{{"empleadoid", "123"},
       {"fecha", "241206"},
       {"extras", "0"},
       {"festivos", "1"},
       {"observacion", ""},
       {"inhora", "08:00"},
       {"outhora", "18:00"},
       {"descanso", "01:00"},
       {"ccostoid", "9"},
       {"pendiente", "00:00"},
       {"nocturna", "1"},
       {"entradaexacta", "0"},
       {"estrictamins", "0"},
       {"cantidad", "1"}}},
     {"Error en Observaciones: 123-241206|Respuesta Servidor: 0"},
     "Cargando Observaciones - Registros: 2, Enviados: 2, Nuevos: 0"},

    // Users download no list: the one the service holds changes nothing. The
    // stored passwords are scrambled; "\u00e1q\u00e9Bf3F" is "Clave.9".
    {"Usuarios",
     "USRTBL",
     &cloud::syncusuarios,
     {{kUsr, {1, "ADM", "\u00e1q\u00e9Bf3F", "Admin", 1, 1, 3, "todo"}},
      {kUsr, {1, "ANA", "", "Ana", 2, 0, 3, ""}},
      {kUsr, {1, "BOB", N, "Bob", 2, 1, 3, "x"}},
      {kUsr, {1, "CAT", "0", "Cat", 2, 1, 3, "x"}}},
     "",
     {},
     {regla("usuario.up", "codigo", "ANA", "0")},
     "usuario.up",
     {{{"codigo", "ADM"},
       {"nombre", "Admin"},
       {"tipousuarioid", "1"},
       {"estado", "1"},
       {"sedeid", "3"},
       {"permisos", "todo"},
       {"clave", "Clave.9"}},
      {{"codigo", "ANA"},
       {"nombre", "Ana"},
       {"tipousuarioid", "2"},
       {"estado", "0"},
       {"sedeid", "3"},
       {"permisos", ""},
       {"clave", ""}}},
     {"Error en Relojes: ANA-Ana|Respuesta Servidor: 0"},
     "Cargando Relojes - Registros: 4, Enviados: 2, Nuevos: 1"},

    {"Huellas",
     "EMPHUELLATBL",
     &cloud::synchuellas,
     {{kHue, {123, 1, "AAAA"}}, {kHue, {123, 6, "Rk+/a2V5=="}}, {kHue, {124, 2, "x+y"}}},
     "huellas",
     {"123|1"},
     {regla("huellas.up", "empleadoid", "124", "-1")},
     "huellas.up",
     {{{"empleadoid", "123"}, {"dedo", "6"}, {"template", "Rk+/a2V5=="}},
      {{"empleadoid", "124"}, {"dedo", "2"}, {"template", "x+y"}}},
     {"Error en Huellas de Empleado: 124-2|Respuesta Servidor: -1"},
     "Cargando Huellas de Empleado - Registros: 3, Enviados: 3, Nuevos: 1"},
};

class Miembros : public CatalogoTest {};

TEST_P(Miembros, SendWhatTheServiceLacksAsItReceivesIt)
{
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nombre);
        // The cases share one database, and two of them read jrntbl; rows of an earlier case would
        // add bodies and raise the counters.
        ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM ") + c.tabla));
        llena(c.filas);
        QJsonObject escenario{{"rules", c.reglas}};
        // For Usuarios the service does hold adm|admin, the key of the first row, yet ADM must
        // still be sent: with no download, the entry goes unseen.
        if (!c.lista.isEmpty())
            escenario.insert("lists", QJsonObject{{c.lista, c.tiene}});
        else
            escenario.insert("lists", QJsonObject{{"usuarios", QJsonArray{"adm|admin"}}});
        // The checks below need a request history without earlier cases, hence a service for each
        // case.
        servicio(escenario);
        // Lines of earlier cases must go, since the log is compared whole.
        QFile::remove(prog.ruta("/Marcaciones/SyncLog241205.txt"));

        sync.synccatalogo(c.miembro());

        std::vector<Recibida> todas = sim->recibidas();
        std::vector<QString> funciones;
        for (const Recibida& r : todas)
            if (r.function != "login" && r.function != c.funcion)
                funciones.push_back(r.function);
        // Requests other than login and the upload are gathered here, so fetching a list twice or
        // fetching a foreign one fails the case. A member without a list must download nothing.
        EXPECT_EQ(funciones, c.lista.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.lista + ".down"});
        if (GetParam() == testdb::Backend::PostgreSql) {
            // Its grouping hands groups over in an order of its own (the query has none).
            auto recibidos = cuerpos(c.funcion);
            auto esperados = c.cuerpos;
            // Sorting both sides gives up only the order; missing or doubled bodies still show.
            std::sort(recibidos.begin(), recibidos.end());
            std::sort(esperados.begin(), esperados.end());
            EXPECT_EQ(recibidos, esperados);
        } else {
            EXPECT_EQ(cuerpos(c.funcion), c.cuerpos);
        }
        EXPECT_EQ(lineasLog(), c.log);
        // With no captions at all, value returns an empty string, so the case fails by comparison
        // instead of reading out of range.
        EXPECT_EQ(ventana.captions.value(ventana.captions.size() - 1), c.leyenda);
    }
}

// A template is base64 text; its "+", "/" and "=" travel escaped once, so the
// service decodes the stored text.
TEST_P(Miembros, TemplateEscapedOnceOnTheWire)
{
    llena({{kHue, {123, 6, "Rk+/a2V5=="}}});
    servicio();
    sync.synccatalogo(cloud::synchuellas());
    const auto subidas = sim->de("huellas.up");
    ASSERT_EQ(subidas.size(), 1u);
    // Compares the body as sent, where + is %2B, / is %2F and = is %3D. A bare plus would be
    // decoded as a space, and a second escape would show as %252B.
    EXPECT_EQ(subidas[0].body, "empleadoid=123&dedo=6&template=Rk%2B%2Fa2V5%3D%3D");
}

// Decoded passwords travel in the request body only.
TEST_P(Miembros, PasswordsStayOutOfLogsCaptionsAndFiles)
{
    llena({{kUsr, {1, "ADM", "\u00e1q\u00e9Bf3F", "Admin", 1, 1, 3, "todo"}}});
    // The refusal is forced so that a log line about this user is written, giving the file search
    // something to look at.
    servicio({{"rules", QJsonArray{regla("usuario.up", "codigo", "ADM", "0")}}});
    sync.synccatalogo(cloud::syncusuarios());
    // Unless the upload took place, the absence of the password elsewhere would mean nothing.
    ASSERT_EQ(sim->de("usuario.up").size(), 1u);
    EXPECT_THAT(ventana.captions.join("\n").toStdString(), ::testing::Not(::testing::HasSubstr("Clave.9")));
    // Walks the program folder with its subfolders, so a file the sync starts to write later is
    // searched too.
    QDirIterator archivos(prog.ruta(""), QDir::Files, QDirIterator::Subdirectories);
    int vistos = 0;
    while (archivos.hasNext()) {
        QFile f(archivos.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Clave.9")) << f.fileName().toStdString();
        ++vistos;
    }
    EXPECT_GE(vistos, 1) << "the refusal wrote the sync log";
}

// A server may keep the dates and times of these tables in columns of their
// own types; keys and bodies come out as from the station's text columns.
TEST_P(Miembros, ServerDateAndTimeColumnsReadAsTheirTextForms)
{
    // Servers get values in the form their DATE and TIME columns take, such as 2024-12-05 and
    // 07:05:00; the others keep the station's text forms.
    const bool servidor = testdb::isServer(GetParam());
    if (GetParam() == testdb::Backend::MariaDb) {
        ASSERT_TRUE(db().exec("ALTER TABLE jrntbl MODIFY JRNHRAINI TIME, MODIFY JRNHRAFIN TIME"));
        ASSERT_TRUE(db().exec("ALTER TABLE FLTTBL MODIFY FLTFCH DATE"));
        // MODIFY replaces the whole column definition, so NOT NULL is repeated to keep it.
        ASSERT_TRUE(db().exec("ALTER TABLE AUTOEXTRAS MODIFY FECHA DATE NOT NULL"));
    } else if (GetParam() == testdb::Backend::PostgreSql) {
        // PostgreSQL does not turn text into TIME or DATE by itself when a column changes type;
        // USING states the conversion.
        ASSERT_TRUE(db().exec("ALTER TABLE jrntbl ALTER JRNHRAINI TYPE TIME USING JRNHRAINI::TIME, "
                              "ALTER JRNHRAFIN TYPE TIME USING JRNHRAFIN::TIME"));
        ASSERT_TRUE(db().exec("ALTER TABLE FLTTBL ALTER FLTFCH TYPE DATE USING FLTFCH::DATE"));
        ASSERT_TRUE(db().exec("ALTER TABLE AUTOEXTRAS ALTER FECHA TYPE DATE USING FECHA::DATE"));
    }
    // Both spellings must end alike: 7:05 gains a zero and 07:05:00 loses its seconds, each giving
    // 0705.
    llena({{kJrn, {1, 1, "Diurna", "A", 0, 0, 0, "00:00", 3, servidor ? "07:05:00" : "7:05", "18:30", "01:00", 0}},
           {kFlt, {1, 123, servidor ? "2024-12-05" : "2024/12/05", 0, 0, N, N, N, N, N, N, N, N, N, N}},
           {kAut, {1, 123, servidor ? "2024-12-05" : "20241205", 1.0, N, N, N}}});
    servicio();
    // All three members run against one service; their upload functions differ, so the bodies can
    // be told apart afterwards.
    for (const cloud::Catalogo& (*m)() : {&cloud::syncjornadadias, &cloud::syncobservaciones, &cloud::syncautoextras})
        sync.synccatalogo(m());
    const auto dias = cuerpos("jornadadia.up");
    const auto observaciones = cuerpos("observacion.up");
    const auto extras = cuerpos("autoextras.up");
    // The size checks are assertions because the comparisons below index the first element.
    ASSERT_EQ(dias.size(), 1u);
    ASSERT_EQ(observaciones.size(), 1u);
    ASSERT_EQ(extras.size(), 1u);
    // Positions 2 and 3 follow jornadaid and dia.
    EXPECT_EQ(dias[0].mid(2, 2), (Pares{{"inicio", "0705"}, {"fin", "1830"}}));
    // Position 1 is fecha, right after empleadoid, here and in the autoextras body.
    EXPECT_EQ(observaciones[0][1], (QPair<QString, QString>{"fecha", "241205"}));
    EXPECT_EQ(extras[0][1], (QPair<QString, QString>{"fecha", "241205"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, Miembros, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace
