/*
 * Decides the simulator's replies from a JSON scenario and the lists it holds in memory. A request
 * first meets the scenario's faults, then for sync the session check, then the scenario's rules,
 * and last the built-in behaviour. Accepted uploads join the lists, which are saved to the store
 * file and handed out by the ".down" functions. The scenario is looked at again on each request,
 * so edits take effect while the simulator runs.
 */
#include "Servicio.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include "support/Ansi.h"

namespace cloudsim {

namespace {
QJsonArray aJson(const Campos& campos)
{
    QJsonArray lista;
    for (const auto& [n, v] : campos)
        lista.append(QJsonArray{n, v});
    return lista;
}

// Where an accepted upload goes and which fields form its key ("#" reads a field as a number).
struct Destino {
    QString lista;
    // Name of the body field whose value picks the group; empty puts entries in the group "".
    QString grupo;
    QStringList clave;
};

Destino destinoDe(const QString& funcion, const QJsonObject& escenario, const Campos& cuerpo)
{
    // The scenario's own entry wins over the table below. Failing both, the list is the function
    // name without ".up" and the key is made of the body's fields in order: "turno.up" goes to the
    // list "turno".
    const QJsonObject propio = escenario.value("uploads").toObject().value(funcion).toObject();
    if (!propio.isEmpty()) {
        Destino d{propio.value("list").toString(), propio.value("group").toString(), {}};
        for (const auto& c : propio.value("key").toArray())
            d.clave << c.toString();
        return d;
    }
    static const QMap<QString, Destino> conocidos = {
        {"sede.up", {"sedes", "", {"codigo", "nombre"}}},
        {"departamento.up", {"departamentos", "", {"codigo", "nombre"}}},
        {"cargo.up", {"cargos", "", {"departamento", "codigo", "nombre"}}},
        {"ccosto.up", {"ccostos", "", {"codigo", "nombre"}}},
        {"registro.up", {"registros", "empleadocodigo", {"empleadocodigo", "fecha", "hora#"}}},
    };
    if (conocidos.contains(funcion))
        return conocidos.value(funcion);
    Destino d{funcion.chopped(3), "", {}};
    for (const auto& campo : cuerpo)
        d.clave << campo.first;
    return d;
}

// Tells an accepted upload from a refused one: "12" passes, while "0", "-1" and an empty text do
// not.
bool esNumeroPositivo(const QString& texto)
{
    bool ok = false;
    const double n = texto.trimmed().toDouble(&ok);
    return ok && n > 0;
}
} // namespace

Servicio::Servicio(QString escenario, QString registro, QString almacen)
    : escenarioRuta_(std::move(escenario)), registroRuta_(std::move(registro)), almacenRuta_(std::move(almacen))
{
    cargaEscenario();
    const QJsonObject listas = escenario_.value("lists").toObject();
    // An array fills the group ""; an object gives one group per key. Lists are seeded here alone,
    // so a later scenario edit changes rules and faults but leaves them as they are.
    for (auto it = listas.begin(); it != listas.end(); ++it) {
        auto& grupos = listas_[it.key()];
        if (it->isArray()) {
            for (const auto& e : it->toArray())
                grupos[""] << e.toString();
        } else {
            const QJsonObject porGrupo = it->toObject();
            for (auto g = porGrupo.begin(); g != porGrupo.end(); ++g)
                for (const auto& e : g->toArray())
                    grupos[g.key()] << e.toString();
        }
    }
    // The store file is overwritten at start, so entries of an earlier run do not come back.
    guardaAlmacen();
}

void Servicio::cargaEscenario()
{
    QFile archivo(escenarioRuta_);
    if (!archivo.open(QIODevice::ReadOnly))
        return;
    const QByteArray texto = archivo.readAll();
    // Counters restart only when the text really changed, or "skip", "count" and "nth" would begin
    // anew with each request. A scenario that cannot be opened leaves the previous one in force.
    if (texto == escenarioTexto_)
        return;
    escenarioTexto_ = texto;
    escenario_ = QJsonDocument::fromJson(texto).object();
    vistasFallo_.clear();
    vistasRegla_.clear();
}

void Servicio::anota(const QJsonObject& entrada)
{
    QFile archivo(registroRuta_);
    if (archivo.open(QIODevice::Append))
        archivo.write(QJsonDocument(entrada).toJson(QJsonDocument::Compact) + "\n");
}

void Servicio::guardaAlmacen() const
{
    QJsonObject todo;
    for (auto l = listas_.begin(); l != listas_.end(); ++l) {
        QJsonObject grupos;
        for (auto g = l->begin(); g != l->end(); ++g)
            grupos.insert(g.key(), QJsonArray::fromStringList(*g));
        todo.insert(l.key(), grupos);
    }
    QFile archivo(almacenRuta_);
    if (archivo.open(QIODevice::WriteOnly | QIODevice::Truncate))
        archivo.write(QJsonDocument(todo).toJson());
}

Respuesta Servicio::atiende(const Peticion& p)
{
    cargaEscenario();
    const Campos consulta = decodificaCampos(p.consulta);
    const Campos cuerpo = decodificaCampos(p.cuerpo);
    QJsonObject entrada{
        {"seq", ++secuencia_},
        {"scheme", p.esquema},
        {"method", QString::fromLatin1(p.metodo)},
        {"path", QString::fromLatin1(p.ruta)},
        {"query", QString::fromLatin1(p.consulta)},
        {"queryFields", aJson(consulta)},
        {"body", QString::fromLatin1(p.cuerpo.toBase64())},
        {"fields", aJson(cuerpo)},
    };
    QJsonArray cabeceras;
    for (const auto& [n, v] : p.cabeceras)
        cabeceras.append(QJsonArray{QString::fromLatin1(n), QString::fromLatin1(v)});
    entrada.insert("headers", cabeceras);

    Respuesta r;
    if (p.ruta == "/login.php")
        r = login(p, consulta, entrada);
    else if (p.ruta == "/main/sync.php")
        r = sync(p, consulta, cuerpo, entrada);
    else
        r.estado = 404;
    entrada.insert("status", r.estado);
    entrada.insert("reply", Ansi::decode(r.cuerpo.left(200)));
    // Logged before the reply is sent, so requests left without an answer appear too, with the
    // status set in r.
    anota(entrada);
    return r;
}

// Returns true when r is the final reply. With skip 2 and count 1, a fault lets sightings 0 and 1
// pass, acts on sighting 2 and is spent from 3 on; without count it keeps acting. A matching fault
// that does not act still counts the request, and the next one in the list is tried.
bool Servicio::falla(const QString& funcion, Respuesta& r)
{
    const QJsonArray fallos = escenario_.value("faults").toArray();
    for (int i = 0; i < fallos.size(); ++i) {
        const QJsonObject f = fallos[i].toObject();
        const QString para = f.value("function").toString("*");
        if (para != "*" && para != funcion)
            continue;
        const int vista = vistasFallo_[i]++;
        const int salta = f.value("skip").toInt(0);
        if (vista < salta || (f.contains("count") && vista >= salta + f.value("count").toInt()))
            continue;
        const QString modo = f.value("mode").toString();
        if (modo == "slow") {
            r.demoraMs = f.value("ms").toInt(1000);
            return false; // answered normally, only late
        }
        if (modo == "silent") {
            r.modo = Respuesta::Modo::Silencio;
        } else if (modo == "close") {
            r.modo = Respuesta::Modo::Cierre;
        } else if (modo == "hangup") {
            r.modo = Respuesta::Modo::Cuelga;
        } else if (modo == "empty") {
            r.cuerpo.clear();
        } else if (modo == "text") {
            r.cuerpo = Ansi::encode(f.value("text").toString());
            if (f.contains("type"))
                r.tipo = f.value("type").toString().toLatin1();
        } else if (modo == "status") {
            r.estado = f.value("status").toInt(500);
            r.cuerpo = Ansi::encode(f.value("text").toString());
        } else if (modo == "huge") {
            r.modo = Respuesta::Modo::Enorme;
            r.bytesEnormes = qint64(f.value("bytes").toDouble(40.0 * 1024 * 1024));
        } else if (modo == "binary") {
            r.tipo = "application/octet-stream";
            r.cuerpo.resize(f.value("bytes").toInt(4096));
            for (char& b : r.cuerpo)
                b = char(QRandomGenerator::global()->bounded(256));
        }
        return true;
    }
    return false;
}

// Returns the reply of the first rule that fits. Sightings count from 1 and only when function and
// fields match: with nth 2 the first match passes on to later rules, the second gets the reply and
// the third passes on again.
QString Servicio::regla(const QString& funcion, const Campos& cuerpo)
{
    const QJsonArray reglas = escenario_.value("rules").toArray();
    for (int i = 0; i < reglas.size(); ++i) {
        const QJsonObject regla = reglas[i].toObject();
        if (regla.value("function").toString() != funcion)
            continue;
        const QJsonObject cuando = regla.value("when").toObject();
        bool coincide = true;
        for (auto c = cuando.begin(); c != cuando.end(); ++c)
            coincide = coincide && valor(cuerpo, c.key()) == c->toString();
        if (!coincide)
            continue;
        const int vista = ++vistasRegla_[i];
        if (regla.contains("nth") && regla.value("nth").toInt() != vista)
            continue;
        return regla.value("reply").toString();
    }
    // A single zero character is the marker callers compare with, so that a rule may still reply
    // with an empty text.
    return QString(QChar(0)); // no rule
}

Respuesta Servicio::login(const Peticion&, const Campos& consulta, QJsonObject& entrada)
{
    entrada.insert("function", "login");
    Respuesta r;
    if (falla("login", r))
        return r;
    // Login takes its fields from the query, so rules match against that. A rule comes first, then
    // the scenario's "session", then a numbered name.
    QString texto = regla("login", consulta);
    if (texto == QString(QChar(0)))
        texto = escenario_.contains("session") ? escenario_.value("session").toString()
                                               : QString("SES%1").arg(siguienteSesion_++);
    // The text returned becomes the session that sync expects in "ss"; a login ended by a fault
    // registers none.
    sesiones_.insert(texto);
    r.cuerpo = Ansi::encode(texto);
    return r;
}

Respuesta Servicio::sync(const Peticion&, const Campos& consulta, const Campos& cuerpo, QJsonObject& entrada)
{
    const QString funcion = valor(consulta, "function");
    entrada.insert("function", funcion);
    Respuesta r;
    // Faults come before the session check, so they also strike requests without a session. Rules
    // come after it, so refused requests do not use up their nth count.
    if (falla(funcion, r))
        return r;
    if (!sesiones_.contains(valor(consulta, "ss"))) {
        r.cuerpo = "Sesion cancelada";
        return r;
    }
    const QString propia = regla(funcion, cuerpo);
    const bool conRegla = propia != QString(QChar(0));
    QString texto;
    if (funcion == "KillSession") {
        // The session ends even when a rule replaces the reply.
        sesiones_.remove(valor(consulta, "ss"));
        texto = conRegla ? propia : "OK";
    } else if (funcion == "procesar") {
        texto = conRegla ? propia : escenario_.value("procesar").toString("OK");
    } else if (funcion.endsWith(".down")) {
        // The first body field picks the group whatever its name; without a body the group is "".
        // For registros.down that value is the empleadocodigo the entries were filed under.
        const QString grupo = cuerpo.isEmpty() ? QString() : cuerpo.first().second;
        texto = conRegla ? propia : listas_.value(funcion.chopped(5)).value(grupo).join("\r\n");
    } else if (funcion.endsWith(".up")) {
        texto = conRegla ? propia : QString::number(siguienteId_++);
        // The reply decides: a rule that answers "0" or an error text refuses the upload, and
        // nothing is stored.
        if (esNumeroPositivo(texto)) {
            const Destino d = destinoDe(funcion, escenario_, cuerpo);
            QStringList partes;
            for (QString campo : d.clave) {
                const bool numero = campo.endsWith('#');
                if (numero)
                    campo.chop(1);
                // The field hora# turns "08" into "8", so both spellings make the same key; text
                // that is no number becomes 0.
                partes << (numero ? QString::number(valor(cuerpo, campo).toInt()) : valor(cuerpo, campo));
            }
            // Like the service, an entry it holds already is not stored twice.
            QStringList& lista = listas_[d.lista][d.grupo.isEmpty() ? QString() : valor(cuerpo, d.grupo)];
            if (!lista.contains(partes.join('|'))) {
                lista << partes.join('|');
                guardaAlmacen();
            }
        }
    } else {
        texto = conRegla ? propia : "funcion desconocida";
    }
    r.cuerpo = Ansi::encode(texto);
    return r;
}

} // namespace cloudsim
