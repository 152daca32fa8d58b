// The request transport, the session and the progress caption, as the
// service simulator receives them.
#include <set>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "platform/http/PaginaTexto.h"
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

// The result is a whole simulator scenario with a single entry in its fault list. The fault comes
// in by value, so naming the function in it leaves the caller's table row as it was.
QJsonObject falloDe(const QString& funcion, QJsonObject fallo)
{
    fallo.insert("function", funcion);
    return QJsonObject{{"faults", QJsonArray{fallo}}};
}

class Transporte : public NubeTest {
protected:
    // The time fixes expected values further down: 08:05:30.250 is 8*3600 + 5*60 + 30.25 =
    // 29130.25, the tt of the requests, and the date gives the day 241205 of the log.
    Transporte() : NubeTest(QDateTime(QDate(2024, 12, 5), QTime(8, 5, 30, 250))) {}
    void SetUp() override
    {
        NubeTest::SetUp();
        // A wait of 0.4 s, which the messages on standard error give as 400 ms, keeps five
        // unanswered attempts to about two seconds.
        prog.ajuste("ESPERANUBE", "0.4");
    }
    QByteArray log() const { return syncLog(prog, "241205"); }
};

TEST_F(Transporte, RequestsReachTheServiceEncodedFromWindows1252)
{
    // The session holds a blank, a line end, an ampersand and an equals sign, so a request that
    // did not escape it would break into other fields or lines.
    NubeSim sim({{"session", "AB C\r\n&=1"}});
    prog.ajuste("URLNUBE", sim.url());
    ASSERT_TRUE(sync.synclogin("900 123", "X100/\u00f1"));
    EXPECT_EQ(sync.sesion, "AB C\r\n&=1");
    EXPECT_EQ(ventana.captions.last(), "Conectado a Kronvia Cloud");
    EXPECT_EQ(ventana.pagina, "-1");

    const QString post = sync.cloudrequest("sede.up", {{"codigo", "a&b=c+d"}, {"nombre", "Pe\u00f1a \u20ac5 100%"}});
    const QString get = sync.cloudrequest("sedes.down");
    EXPECT_EQ(ventana.pagina, "") << "the page is blanked after every request";

    const auto r = sim.recibidas();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].path, "/login.php");
    // In Windows-1252 the letter ñ is the single byte F1, where UTF-8 would send C3 B1. The blank
    // goes out as %20, not as a plus sign.
    EXPECT_EQ(r[0].query, "nit=900%20123&serial=X100%2F%F1&tt=29130.25&usuario=");

    EXPECT_EQ(r[1].method, "POST");
    EXPECT_EQ(r[1].path, "/main/sync.php");
    EXPECT_EQ(r[1].query, "ss=AB%20C%0D%0A%26%3D1&tt=29130.25&function=sede.up");
    EXPECT_EQ(r[1].campo("ss"), "AB C\r\n&=1");
    // A literal plus must become %2B, since form decoding reads a bare plus as a blank. The euro
    // sign is byte 80 in Windows-1252.
    EXPECT_EQ(r[1].body, "codigo=a%26b%3Dc%2Bd&nombre=Pe%F1a%20%805%20100%25");
    EXPECT_EQ(r[1].fields, (Pares{{"codigo", "a&b=c+d"}, {"nombre", "Pe\u00f1a \u20ac5 100%"}}));
    EXPECT_EQ(r[1].cabecera("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post, r[1].reply);

    // A request without form fields goes out as a GET, yet keeps the form content type.
    EXPECT_EQ(r[2].method, "GET");
    EXPECT_EQ(r[2].campo("function"), "sedes.down");
    EXPECT_TRUE(r[2].body.isEmpty());
    EXPECT_EQ(r[2].cabecera("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(get, "a&b=c+d|Pe\u00f1a \u20ac5 100%") << "the service lists what it accepted";
}

struct CasoRespuesta {
    const char* nombre;
    const char* funcion;
    QJsonObject fallo;
    const char* resultado;
    int intentos;
    bool abierta;
    bool lineaLog;
};

class Respuestas : public Transporte, public ::testing::WithParamInterface<CasoRespuesta> {};

// The fault is tied to one function, so the login that opens the session is answered normally and
// the request after it is the one that fails.
TEST_P(Respuestas, ClassifiedRepeatedAndLogged)
{
    const CasoRespuesta& c = GetParam();
    NubeSim sim(falloDe(c.funcion, c.fallo));
    sesion(sim);
    EXPECT_EQ(sync.cloudrequest(c.funcion, {{"codigo", "1"}}), c.resultado);
    EXPECT_EQ(int(sim.de(c.funcion).size()), c.intentos);
    EXPECT_EQ(sync.conectado, c.abierta);
    // Both signs of an open session must change together: a failed request that closes the
    // connection also clears the session text.
    EXPECT_EQ(sync.sesion.isEmpty(), !c.abierta);
    // The log speaks of a time-out even when a failure word was the cause, and has one line
    // however many attempts were made.
    EXPECT_EQ(log(), c.lineaLog ? QByteArray("241205 08:05|Error de tiempo de espera.\r\n") : QByteArray());
}

// An answer with a failure word ends the request at once, while silence, a dropped connection,
// status 500, a huge body or a problem text that mentions http is tried five times. Case matters:
// "Error grande" passes as data and "un error" fails. The function procesar is exempt, so its text
// "error" comes back as it is, its silence comes back empty and the session stays open; spelled
// with a capital it gets no such treatment.
const CasoRespuesta kRespuestas[] = {
    {"CapitalErrorIsNoFailure",
     "sede.up",
     {{"mode", "text"}, {"text", "Error grande"}},
     "Error grande",
     1,
     true,
     false},
    {"LowerCaseErrorFailsAtOnce", "sede.up", {{"mode", "text"}, {"text", "un error"}}, "error", 1, false, true},
    {"KronviaAnywhere", "sede.up", {{"mode", "text"}, {"text", "visite kronvia"}}, "error", 1, false, true},
    {"FailureWordPastWhatTheWindowShows",
     "sede.up",
     {{"mode", "text"}, {"text", QString(100000, u'7') + " error"}},
     "error",
     1,
     false,
     true},
    {"ProblemFailsWithoutRepeat", "sede.up", {{"mode", "text"}, {"text", "a problem"}}, "error", 1, false, true},
    {"Cancel", "sede.up", {{"mode", "text"}, {"text", "cancelado"}}, "error", 1, false, true},
    {"EmptyAnswerIsSuccess", "sede.up", {{"mode", "empty"}}, "", 1, true, false},
    {"NoAnswerFiveTimes", "sede.up", {{"mode", "silent"}}, "error", 5, false, true},
    {"ConnectionDropped", "sede.up", {{"mode", "close"}}, "error", 5, false, true},
    {"BrowserErrorPageRepeated",
     "sede.up",
     {{"mode", "text"}, {"text", "problem, see http://x"}},
     "error",
     5,
     false,
     true},
    {"Http500Repeated", "sede.up", {{"mode", "status"}, {"status", 500}, {"text", "1"}}, "error", 5, false, true},
    {"HugeBodyAbandoned", "sede.up", {{"mode", "huge"}, {"bytes", 40.0 * 1024 * 1024}}, "error", 5, false, true},
    {"ProcesarNeverFails", "procesar", {{"mode", "text"}, {"text", "error"}}, "error", 1, true, false},
    {"ProcesarWithoutAnswer", "procesar", {{"mode", "silent"}}, "", 1, true, false},
    {"CapitalProcesarIsNotExempt", "Procesar", {{"mode", "text"}, {"text", "error"}}, "error", 1, false, true},
    {"KillSessionFailsSilently", "KillSession", {{"mode", "text"}, {"text", "error"}}, "error", 1, false, false},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Casos, Respuestas, ::testing::ValuesIn(kRespuestas),
                         [](const auto& testCase) { return std::string(testCase.param.nombre); });

// A connection the service drops without an answer: the station's own rule
// is the only source of repeats, for a GET as for a POST.
struct CasoCaida {
    const char* nombre;
    const char* funcion;
    // With fields the request is a POST, without them a GET. The login case does not look at this.
    bool conCuerpo;
    const char* modo;
    int peticiones;
};

class Caidas : public Transporte, public ::testing::WithParamInterface<CasoCaida> {};

TEST_P(Caidas, EveryAttemptReachesTheServiceOnce)
{
    const CasoCaida& c = GetParam();
    NubeSim sim(falloDe(c.funcion, {{"mode", c.modo}}));
    // The login has its own call and starts with no session. The other functions need an open one,
    // because cloudrequest sends nothing without it and the count would be 0.
    if (QString(c.funcion) == "login") {
        prog.ajuste("URLNUBE", sim.url());
        EXPECT_FALSE(sync.synclogin("900", "X1"));
    } else {
        sesion(sim);
        sync.cloudrequest(c.funcion, c.conCuerpo ? cloud::Formulario{{"empleadoid", "1"}} : cloud::Formulario{});
    }
    // The simulator counts what arrives, so a resend made below the station's own code would show
    // here, for example as 2 for the login instead of 1.
    EXPECT_EQ(int(sim.de(c.funcion).size()), c.peticiones);
}

// Login and procesar get one attempt and the rest five, KillSession included, whichever way the
// connection is lost.
const CasoCaida kCaidas[] = {
    {"LoginReset", "login", false, "close", 1},
    {"LoginHangUp", "login", false, "hangup", 1},
    {"ListGetReset", "sedes.down", false, "close", 5},
    {"ListGetHangUp", "sedes.down", false, "hangup", 5},
    {"ListPostHangUp", "registros.down", true, "hangup", 5},
    {"UploadReset", "sede.up", true, "close", 5},
    {"ProcesarReset", "procesar", false, "close", 1},
    {"ProcesarHangUp", "procesar", false, "hangup", 1},
    {"KillSessionReset", "KillSession", false, "close", 5},
    {"KillSessionHangUp", "KillSession", false, "hangup", 5},
};

INSTANTIATE_TEST_SUITE_P(Casos, Caidas, ::testing::ValuesIn(kCaidas),
                         [](const auto& testCase) { return std::string(testCase.param.nombre); });

// The key list lowers the case of a row and puts a bar on both sides: 1|Centro becomes |1|centro|,
// so neighbouring rows meet in a double bar. The second half changes the scenario under the open
// session and expects the same list from HTML paragraphs, which have to become lines first.
TEST_F(Transporte, KeyListFromATwoLineAnswerPlainOrHtml)
{
    NubeSim sim({{"lists", QJsonObject{{"sedes", QJsonArray{"1|Centro", "2|Norte"}}}}});
    sesion(sim);
    EXPECT_EQ(sync.downlist("sedes"), "|1|centro||2|norte|");
    sim.escenario(falloDe("sedes.down", {{"mode", "text"},
                                         {"type", "text/html"},
                                         {"text", "<html><body><p>1|Centro</p><p>2|Norte</p></body></html>"}}));
    EXPECT_EQ(sync.downlist("sedes"), "|1|centro||2|norte|");
}

TEST_F(Transporte, EveryAttemptCarriesItsOwnTime)
{
    // This clock replaces the fixture's fixed one, under which the five attempts would carry the
    // same tt. It starts at 10:00, which is 36000 seconds into the day.
    RelojQueAvanza avanza(QDateTime(QDate(2024, 12, 5), QTime(10, 0)), 1250);
    support::setClock(&avanza);
    NubeSim sim(falloDe("sede.up", {{"mode", "silent"}}));
    sesion(sim);
    EXPECT_EQ(sync.cloudrequest("sede.up"), "error");
    std::set<QString> tiempos;
    for (const Recibida& r : sim.de("sede.up")) {
        // Accepts 36000 to 37999 with at most two decimals, which leaves room for other readings
        // of the clock along the way.
        EXPECT_TRUE(QRegularExpression("^3[67][0-9]{3}(\\.[0-9]{1,2})?$").match(r.campo("tt")).hasMatch())
            << r.query.toStdString();
        tiempos.insert(r.campo("tt"));
    }
    // A set drops duplicates, so a time taken once before the attempts would leave 1 here.
    EXPECT_EQ(tiempos.size(), 5u);
}

struct CasoLogin {
    const char* nombre;
    QJsonObject fallo;
    // The log text after the time stamp, without its line end.
    const char* linea;
};

class Login : public Transporte, public ::testing::WithParamInterface<CasoLogin> {};

TEST_P(Login, RefusedAnswerClosesEverything)
{
    NubeSim sim(falloDe("login", GetParam().fallo));
    prog.ajuste("URLNUBE", sim.url());
    EXPECT_FALSE(sync.synclogin("900", "X1"));
    EXPECT_FALSE(sync.conectado);
    EXPECT_EQ(sync.sesion, "");
    EXPECT_EQ(sync.nit, "");
    EXPECT_EQ(sync.serial, "");
    EXPECT_EQ(log(), QByteArray("241205 08:05|") + GetParam().linea + "\r\n");
    // With no session the request returns an empty text instead of "error" and sends nothing, so
    // the login remains the one request received.
    EXPECT_EQ(sync.cloudrequest("sede.up"), "");
    EXPECT_EQ(sim.recibidas().size(), 1u);
}

// The login takes ERROR in capitals as a refusal, although cloudrequest lets "Error grande"
// through. The log keeps the answer on one line: a CRLF or a lone LF turns into one blank, so the
// final line end leaves the blank after "acceso".
const CasoLogin kLogins[] = {
    {"ErrorInCapitals", {{"mode", "text"}, {"text", "ERROR de acceso"}}, "Error en LogIn: ERROR de acceso"},
    {"Kronvia", {{"mode", "text"}, {"text", "KRONVIA: nit desconocido"}}, "Error en LogIn: KRONVIA: nit desconocido"},
    {"NoAnswer", {{"mode", "silent"}}, "Error en LogIn: "},
    {"LineEndsBecomeBlanks",
     {{"mode", "text"}, {"text", "Error\r\nde\nacceso\r\n"}},
     "Error en LogIn: Error de acceso "},
};

INSTANTIATE_TEST_SUITE_P(Casos, Login, ::testing::ValuesIn(kLogins),
                         [](const auto& testCase) { return std::string(testCase.param.nombre); });

TEST_F(Transporte, LogoutClosesTheSessionAndLaterRequestsSendNothing)
{
    NubeSim sim;
    sesion(sim);
    sync.cloudlogout();
    EXPECT_EQ(ventana.captions.last(), "Cargando Cerrar Sesion - Registros: 1, Enviados: 1, Nuevos: 1");
    EXPECT_FALSE(sync.conectado);
    EXPECT_EQ(sync.sesion, "");
    EXPECT_EQ(sync.cloudrequest("sede.up"), "");
    // cloudprocess shows its caption even with no session. The requests received stay at two, the
    // login and KillSession.
    EXPECT_EQ(sync.cloudprocess(), "");
    EXPECT_EQ(ventana.captions.last(), "Cargando Procesar - Registros: 1, Enviados: 1, Nuevos: 1");
    const auto r = sim.recibidas();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].function, "KillSession");
    EXPECT_EQ(log(), "");
}

TEST_F(Transporte, HttpsAnswersOnlyWithAVerifiedCertificate)
{
    NubeSim sim({}, true);
    prog.ajuste("URLNUBE", sim.urlTls());
    EXPECT_FALSE(sync.synclogin("900", "X1")) << "a certificate nobody vouches for is never accepted";
    // The handshake fails before an HTTP request can be sent, so the service has none to report.
    EXPECT_TRUE(sim.recibidas().empty());

    // The setting takes effect at the next login: the same sync object that was refused a moment
    // ago now gets through.
    prog.ajuste("CERTNUBE", sim.certificado());
    ASSERT_TRUE(sync.synclogin("900", "X1"));
    EXPECT_EQ(sync.cloudrequest("sede.up", {{"codigo", "1"}}), "101");
    const auto r = sim.recibidas();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].scheme, "https");
    EXPECT_EQ(r[1].body, "codigo=1");
}

TEST_F(Transporte, EveryBadAttemptSaysWhyOnStandardErrorWithoutTheSession)
{
    // The ampersand would be escaped in a query. Comparing the whole output below, not a part of
    // it, shows that the session is printed neither plain nor escaped.
    const QString secreto = "SECRETO&42";
    QString sinRespuesta;
    for (int i = 1; i <= 5; ++i)
        sinRespuesta += QString("Nube: sede.up, intento %1: sin respuesta en 400 ms\n").arg(i);
    // A count of 1 limits the fault to the first attempt, so the second succeeds and one line is
    // printed. The silent case has no count and prints five lines; the failure word prints one
    // because it is not repeated.
    struct Caso {
        const char* nombre;
        QJsonObject fallo;
        QString salida;
    } casos[] = {
        {"time-out", {{"mode", "silent"}}, sinRespuesta},
        {"status",
         {{"mode", "status"}, {"status", 503}, {"text", "1"}, {"count", 1}},
         "Nube: sede.up, intento 1: estado HTTP 503 Fallo\n"},
        {"word",
         {{"mode", "text"}, {"text", "un error"}},
         "Nube: sede.up, intento 1: la respuesta contiene una palabra de fallo\n"},
        {"hang-up",
         {{"mode", "hangup"}, {"count", 1}},
         "Nube: sede.up, intento 1: el servicio cerró la conexión sin responder\n"},
        {"reset",
         {{"mode", "close"}, {"count", 1}},
         "Nube: sede.up, intento 1: el servicio cerró la conexión sin responder\n"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QJsonObject escenario = falloDe("sede.up", c.fallo);
        escenario.insert("session", secreto);
        NubeSim sim(escenario);
        sesion(sim);
        // The capture starts once the session is open, so the text holds the upload's messages and
        // not the login's.
        CapturaStderr captura;
        sync.cloudrequest("sede.up", {{"codigo", "1"}});
        EXPECT_EQ(captura.texto().toStdString(), c.salida.toStdString());
    }

    // The login's own failures: a certificate nobody vouches for, a service that is not there.
    NubeSim tls({{"session", secreto}}, true);
    prog.ajuste("URLNUBE", tls.urlTls());
    {
        CapturaStderr captura;
        EXPECT_FALSE(sync.synclogin("900", "X1"));
        const QString salida = captura.texto();
        // Just the start is compared, because the reason in brackets goes on with text from the
        // SSL library.
        EXPECT_TRUE(
            salida.startsWith("Nube: login: no se pudo verificar el certificado de 127.0.0.1 (SSL handshake failed: "))
            << salida.toStdString();
        EXPECT_EQ(salida.count('\n'), 1);
    }
    prog.ajuste("URLNUBE", "http://127.0.0.1:1/");
    {
        CapturaStderr captura;
        EXPECT_FALSE(sync.synclogin("900", "X1"));
        EXPECT_EQ(captura.texto().toStdString(), "Nube: login: 127.0.0.1 rechazó la conexión\n");
    }
    // The table leaves two time-out lines, from the silent case and the failure word. The three
    // faults with a count of 1 recovered on the second attempt and logged nothing. The two failed
    // logins add a line each, with no answer to quote.
    EXPECT_EQ(log(), "241205 08:05|Error de tiempo de espera.\r\n241205 08:05|Error de tiempo de espera.\r\n"
                     "241205 08:05|Error en LogIn: \r\n241205 08:05|Error en LogIn: \r\n")
        << "the sync log keeps its own texts";
}

TEST_F(Transporte, ProgressCaptionLetsEventsRunForSmallTablesAndEveryTenthRow)
{
    sync.paso = "Sedes";
    // Events run when the table is small, as with 5 and 9 rows here, or when the rows sent are 0,
    // 1 or a multiple of 10. Of 100 rows, 20 lets them run while 11 and 99 do not.
    struct Caso {
        double registros, enviados;
        bool eventos;
    } casos[] = {{100, 11, false}, {100, 1, true},   {100, 10, true}, {100, 20, true},
                 {100, 0, true},   {100, 99, false}, {5, 3, true},    {9, 7, true}};
    for (const Caso& c : casos) {
        ventana.eventos.clear();
        sync.showprogress(c.registros, c.enviados, 3);
        EXPECT_EQ(ventana.captions.last(),
                  QString("Cargando Sedes - Registros: %1, Enviados: %2, Nuevos: 3").arg(c.registros).arg(c.enviados));
        EXPECT_EQ(ventana.eventos.size(), c.eventos ? 1 : 0) << c.registros << " " << c.enviados;
    }
}

TEST(PaginaTexto, TextAsABrowserShowsIt)
{
    // Bare line feeds become CRLF, and plain text keeps its final line end. In HTML the title is
    // left out, a br or a new paragraph gives one CRLF, and runs of white space shrink to one
    // blank. The byte literals are split before the letter a because a hex escape would take it as
    // another digit.
    struct Caso {
        QByteArray tipo, cuerpo;
        QString texto;
    } casos[] = {
        {"text/plain", "1|Centro\n2|Norte", "1|Centro\r\n2|Norte"},
        {"text/plain; charset=windows-1252",
         "1|Pe\xf1"
         "a\r\n",
         "1|Pe\u00f1a\r\n"},
        {"text/html", "<html><head><title>t</title></head><body>1|Centro<br>2|Norte</body></html>",
         "1|Centro\r\n2|Norte"},
        {"text/html; charset=utf-8",
         "<p>Pe\xc3\xb1"
         "a &amp; co</p>\n<p>2</p>",
         "Pe\u00f1a & co\r\n2"},
        {"text/html", "<div>\n  uno\n  dos\n</div>", "uno dos"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(platform::textoDePagina(c.cuerpo, c.tipo), c.texto) << c.cuerpo.constData();
}

} // namespace
