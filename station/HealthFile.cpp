/*
 * Saves each cycle's result as JSON and as Prometheus text, and renders the JSON back as a table.
 * EscribeEstado first reads the previous JSON to recover each terminal's last success, then builds
 * the new array and hands that same array to metricas, so both outputs describe one cycle. The
 * JSON file thus carries the successes from cycle to cycle and has to be read before it is
 * replaced. TablaEstado needs nothing but that file, so it works in a process that has read no
 * terminal.
 */
#include "station/HealthFile.h"

#include <algorithm>
#include <functional>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "clocks/Conexion.h"
#include "support/DirWin.h"

namespace station {

namespace {
// Dates are written and parsed back with this one format, in local time without an offset. After a
// change to it, successes carried over from an existing file no longer parse, and their metric
// drops out.
const QString kFormato = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QString ruta(const char* nombre)
{
    return DirWin::DirPrograma() + QLatin1Char('/') + QString::fromLatin1(nombre);
}

// A missing or malformed file gives an empty object, which EscribeEstado takes as no earlier
// success for any terminal.
QJsonObject leeAnterior()
{
    QFile f(ruta(kArchivoEstado));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The line break keeps the parts apart; without it a name ending in digits could run into the
// address, and two different terminals share a key.
QString clave(const QString& nombre, const QString& ip)
{
    return nombre + QLatin1Char('\n') + ip;
}

bool guarda(const char* nombre, const QByteArray& contenido, QString* error)
{
    // The steps run in this order and stop at the first failure. After a short write commit() is
    // not reached, and the previous file stays in place.
    QSaveFile f(ruta(nombre));
    if (f.open(QIODevice::WriteOnly) && f.write(contenido) == contenido.size() && f.commit())
        return true;
    if (error)
        *error = QStringLiteral("Error escribiendo ") + f.fileName() + QStringLiteral(": ") + f.errorString();
    return false;
}

// A label value of the Prometheus text format.
QString etiqueta(QString valor)
{
    // Backslashes go first: a"b becomes a\"b, but if quotes went first, the backslash just added
    // would itself be doubled.
    return valor.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Goes series by series rather than terminal by terminal, because the format wants a metric's
// samples together under its HELP and TYPE lines.
QByteArray metricas(const QJsonArray& relojes, bool errorBaseDatos)
{
    struct Serie {
        const char* nombre;
        const char* ayuda;
        std::function<QJsonValue(const QJsonObject&)> valor;
    };
    // A null or unparsable date becomes null, not 0, which would read as a success in 1970.
    const auto segundos = [](const QJsonValue& v) -> QJsonValue {
        const QDateTime t = QDateTime::fromString(v.toString(), kFormato);
        return t.isValid() ? QJsonValue(double(t.toSecsSinceEpoch())) : QJsonValue();
    };
    const Serie series[] = {
        {"kronvia_reloj_ultimo_intento_segundos", "Hora de la ultima lectura intentada (segundos desde 1970).",
         [&](const QJsonObject& r) { return segundos(r[QLatin1String("ultimoIntento")]); }},
        {"kronvia_reloj_ultimo_exito_segundos", "Hora de la ultima lectura lograda (segundos desde 1970).",
         [&](const QJsonObject& r) { return segundos(r[QLatin1String("ultimoExito")]); }},
        {"kronvia_reloj_conectado", "1 si la ultima lectura conecto con el reloj.",
         [](const QJsonObject& r) {
             // Null when another station held the terminal: it was neither connected nor
             // disconnected, so it gets no sample.
             const QJsonValue c = r[QLatin1String("conectado")];
             return c.isBool() ? QJsonValue(c.toBool() ? 1 : 0) : QJsonValue();
         }},
        {"kronvia_reloj_leidos", "Registros leidos en la ultima lectura.",
         [](const QJsonObject& r) { return r[QLatin1String("leidos")]; }},
        {"kronvia_reloj_nuevos", "Registros nuevos de la ultima lectura.",
         [](const QJsonObject& r) { return r[QLatin1String("nuevos")]; }},
        {"kronvia_reloj_desfase_segundos", "Hora del reloj menos la del servidor, en segundos.",
         [](const QJsonObject& r) { return r[QLatin1String("desfaseSegundos")]; }},
    };
    const Serie otra{
        "kronvia_reloj_otra_estacion", "1 si otra estacion tenia el reloj y esta no lo leyo.",
        [](const QJsonObject& r) { return QJsonValue(r[QLatin1String("otraEstacion")].isString() ? 1 : 0); }};
    QList<const Serie*> todas;
    for (const Serie& serie : series)
        todas << &serie;
    // Only stations that share their database say so.
    for (const QJsonValue& v : relojes)
        if (v.toObject()[QLatin1String("otraEstacion")].isString()) {
            todas << &otra;
            break;
        }
    QString texto;
    for (const Serie* s : todas) {
        const Serie& serie = *s;
        texto += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n")
                     .arg(QLatin1String(serie.nombre), QLatin1String(serie.ayuda));
        for (const QJsonValue& v : relojes) {
            const QJsonObject r = v.toObject();
            const QJsonValue valor = serie.valor(r);
            // Only numbers become samples. A clock difference that was not measured is left out,
            // while a measured 0 is written.
            if (!valor.isDouble())
                continue;
            // Fifteen digits keep an epoch second such as 1700000000 whole; the default six would
            // give 1.7e+09. The values go in through a single arg() call, so a name containing
            // "%4" is not taken for a placeholder.
            texto += QStringLiteral("%1{reloj=\"%2\",ip=\"%3\"} %4\n")
                         .arg(QLatin1String(serie.nombre), etiqueta(r[QLatin1String("nombre")].toString()),
                              etiqueta(r[QLatin1String("ip")].toString()), QString::number(valor.toDouble(), 'g', 15));
        }
    }
    // Written even when the cycle had no terminals, so this metric does not depend on the array.
    texto += QStringLiteral("# HELP kronvia_base_datos_error 1 si la base de datos no guardo lo que el ultimo ciclo "
                            "escribio.\n# TYPE kronvia_base_datos_error gauge\nkronvia_base_datos_error %1\n")
                 .arg(errorBaseDatos ? 1 : 0);
    return texto.toUtf8();
}
} // namespace

bool EscribeEstado(const CycleReport& report, QString* error)
{
    QHash<QString, QJsonValue> exitos;
    // Successes are looked up by name and address together, so a terminal whose name or address
    // changes starts again without one. If a pair is repeated, its later entry wins.
    for (const QJsonValue& v : leeAnterior()[QLatin1String("relojes")].toArray()) {
        const QJsonObject r = v.toObject();
        exitos.insert(clave(r[QLatin1String("nombre")].toString(), r[QLatin1String("ip")].toString()),
                      r[QLatin1String("ultimoExito")]);
    }

    QJsonArray relojes;
    for (const TerminalReading& t : report.relojes) {
        const QString intento = t.intento.toString(kFormato);
        QJsonObject r;
        if (!t.otraEstacion.isEmpty()) {
            // Another station read it: what this one knows of it stays as it was.
            r[QLatin1String("nombre")] = t.nombre;
            r[QLatin1String("ip")] = t.ip;
            r[QLatin1String("marca")] = t.marca;
            r[QLatin1String("ultimoIntento")] = intento;
            // Null instead of false, since false would publish a 0 and look like a failed
            // connection.
            r[QLatin1String("conectado")] = QJsonValue(QJsonValue::Null);
            r[QLatin1String("ultimoExito")] = exitos.value(clave(t.nombre, t.ip), QJsonValue(QJsonValue::Null));
            r[QLatin1String("leidos")] = QJsonValue(QJsonValue::Null);
            r[QLatin1String("nuevos")] = QJsonValue(QJsonValue::Null);
            r[QLatin1String("ultimoError")] = QString();
            r[QLatin1String("desfaseSegundos")] = QJsonValue(QJsonValue::Null);
            r[QLatin1String("otraEstacion")] = t.otraEstacion;
            relojes.append(r);
            continue;
        }
        r[QLatin1String("nombre")] = t.nombre;
        r[QLatin1String("ip")] = t.ip;
        r[QLatin1String("marca")] = t.marca;
        r[QLatin1String("ultimoIntento")] = intento;
        // Example of the success date below: a clean reading at 08:00 stores 08:00; one at 08:05
        // that connects but meets an error moves ultimoIntento to 08:05 and leaves ultimoExito at
        // 08:00.
        r[QLatin1String("conectado")] = t.conectado;
        // A success is a reading that connected and met no error.
        r[QLatin1String("ultimoExito")] = t.conectado && t.error.isEmpty()
                                              ? QJsonValue(intento)
                                              : exitos.value(clave(t.nombre, t.ip), QJsonValue(QJsonValue::Null));
        r[QLatin1String("leidos")] = t.leidos;
        r[QLatin1String("nuevos")] = t.nuevos;
        r[QLatin1String("ultimoError")] = t.error;
        // The test is whether a value is present, not whether it is nonzero: a terminal exactly on
        // time stores 0.
        r[QLatin1String("desfaseSegundos")] = t.desfase ? QJsonValue(double(*t.desfase)) : QJsonValue(QJsonValue::Null);
        relojes.append(r);
    }
    QJsonObject estado;
    estado[QLatin1String("actualizado")] = report.fin.toString(kFormato);
    estado[QLatin1String("relojes")] = relojes;
    estado[QLatin1String("ultimoErrorBaseDatos")] = report.errorBaseDatos;

    // If the JSON cannot be written, the metrics are not attempted and `error` tells of the JSON.
    // If only the metrics fail, the new JSON is already in place although the result is false.
    return guarda(kArchivoEstado, QJsonDocument(estado).toJson(QJsonDocument::Indented), error)
           && guarda(kArchivoMetricas, metricas(relojes, !report.errorBaseDatos.isEmpty()), error);
}

std::optional<QString> TablaEstado()
{
    QFile f(ruta(kArchivoEstado));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError fallo{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &fallo);
    // An empty or damaged file counts as no file. A valid object without "relojes" still gives a
    // table, with headings alone.
    if (fallo.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;

    // Null and absent values show as "-", numbers as plain digits, and dates with a blank in place
    // of the "T". Other text passes unchanged.
    const auto texto = [](const QJsonValue& v) {
        if (v.isNull() || v.isUndefined())
            return QStringLiteral("-");
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 15);
        const QDateTime t = QDateTime::fromString(v.toString(), kFormato);
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : v.toString();
    };
    // The file keeps the make code as the database holds it; people read the family.
    const auto family = [&texto](const QJsonValue& v) {
        // Make::None leaves the switch, so the stored value itself is shown, or "-" when it is
        // null.
        switch (Reloj::makeOf(v.toVariant())) {
        case Reloj::Make::Zk:
            return QStringLiteral("ZK");
        case Reloj::Make::Fk:
            return QStringLiteral("FK");
        case Reloj::Make::None:
            break;
        }
        return texto(v);
    };
    const QJsonArray relojes = doc.object()[QLatin1String("relojes")].toArray();
    // A station that shares its database tells which terminals another one held.
    const bool compartida = std::any_of(relojes.begin(), relojes.end(), [](const QJsonValue& v) {
        return v.toObject()[QLatin1String("otraEstacion")].isString();
    });
    QList<QStringList> filas{{QStringLiteral("Reloj"), QStringLiteral("Dirección"), QStringLiteral("Marca"),
                              QStringLiteral("Último intento"), QStringLiteral("Último éxito"),
                              QStringLiteral("Leídos"), QStringLiteral("Nuevos"), QStringLiteral("Desfase (s)")}};
    if (compartida)
        filas.first() << QStringLiteral("Lo lee");
    filas.first() << QStringLiteral("Último error");
    for (const QJsonValue& v : relojes) {
        const QJsonObject r = v.toObject();
        QStringList fila{texto(r[QLatin1String("nombre")]), texto(r[QLatin1String("ip")]),
                         family(r[QLatin1String("marca")])};
        // This order has to follow the headings above, as cells are matched to columns by position
        // alone.
        for (const char* campo : {"ultimoIntento", "ultimoExito", "leidos", "nuevos", "desfaseSegundos"})
            fila << texto(r[QLatin1String(campo)]);
        // The same flag adds the heading. anchos has one entry per heading, so a row with an extra
        // cell would index past its end.
        if (compartida) {
            const QJsonValue otra = r[QLatin1String("otraEstacion")];
            fila << (otra.isString() ? QStringLiteral("otra estación: ") + otra.toString()
                                     : QStringLiteral("esta estación"));
        }
        // Taken without texto, so a reading without errors leaves the cell blank instead of "-".
        fila << r[QLatin1String("ultimoError")].toString();
        filas << fila;
    }
    // Widths count characters and include the headings: "Reloj" above a name of 9 characters gives
    // a column of 9, followed by the two-blank separator.
    QList<qsizetype> anchos(filas.first().size(), 0);
    for (const QStringList& fila : filas)
        for (qsizetype i = 0; i < fila.size(); ++i)
            anchos[i] = qMax(anchos[i], fila[i].size());
    QString tabla = QStringLiteral("Estado de los relojes, actualizado ")
                    + texto(doc.object()[QLatin1String("actualizado")]) + QLatin1Char('\n');
    for (const QStringList& fila : filas) {
        QStringList celdas;
        // The last column is not padded, so a long error in one row adds no trailing blanks to the
        // others.
        for (qsizetype i = 0; i < fila.size(); ++i)
            celdas << (i + 1 < fila.size() ? fila[i].leftJustified(anchos[i]) : fila[i]);
        tabla += celdas.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    if (const QString base = doc.object()[QLatin1String("ultimoErrorBaseDatos")].toString(); !base.isEmpty())
        tabla += QStringLiteral("Base de datos: ") + base + QLatin1Char('\n');
    return tabla;
}

} // namespace station
