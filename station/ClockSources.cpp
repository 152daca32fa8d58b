/*
 * Turns the two sources of the clock list, comma-separated text lines and rows of a database
 * query, into the same clock record. Both converters take their identifiers through one chain that
 * reads a number, rounds it and checks that it fits 16 bits. An entry that cannot be used gives
 * nothing instead of a half-filled record, so a caller can skip it and keep the rest.
 */
#include "station/ClockSources.h"

#include <limits>
#include <QFile>

#include "database/BD.h"
#include "station/Schedule.h"
#include "support/Ansi.h"
#include "support/Nearest.h"
#include "support/Pings.h"

namespace station {

QStringList LineasDeTexto(const QString& ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString texto = Ansi::decode(f.readAll());
    // CR LF pairs go first: with the lone CRs replaced before them, each pair would become two
    // line feeds and put an empty line after every real one.
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lineas = texto.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. Only one goes, so blank
    // lines before the end stay; an empty file gives no lines.
    if (!lineas.isEmpty() && lineas.last().isEmpty())
        lineas.removeLast();
    return lineas;
}

namespace {
// Texts (file fields, text columns) are read in the locale's format; numeric
// columns as they are.
std::optional<double> numero(const QVariant& valor)
{
    if (valor.isNull())
        return std::nullopt;
    if (valor.typeId() == QMetaType::QString || valor.typeId() == QMetaType::QByteArray)
        return LeeNumero(valor.toString());
    bool ok = false;
    const double v = valor.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// A whole number of 16 bits, rounded as the locale's integer conversion does.
std::optional<qint16> entero16(const QVariant& valor)
{
    const std::optional<double> v = numero(valor);
    if (!v)
        return std::nullopt;
    // Rounding comes before the range test, so 32767.4 becomes 32767 and fits while 32768 is
    // refused. The cast below relies on this test.
    const double n = support::nearest(*v);
    if (n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(n);
}

QVariant campo(const QString& linea, int n)
{
    return Pings::Campo(linea, qint16(n), QStringLiteral(","));
}
} // namespace

std::optional<Reloj::RelojInfo> RelojDeLinea(const QString& linea)
{
    // An empty line gives empty fields, which count as 0.
    const QVariant id = campo(linea, 1);
    const QVariant empresa = campo(linea, 2);
    // A null field counts as 0, but text that is not a number refuses the whole line.
    const std::optional<qint16> idNum = id.isNull() ? qint16(0) : entero16(id);
    const std::optional<qint16> empresaNum = empresa.isNull() ? qint16(0) : entero16(empresa);
    if (!idNum || !empresaNum)
        return std::nullopt;

    Reloj::RelojInfo r;
    r.id = *idNum;
    r.idempresa = *empresaNum;
    r.nombre = campo(linea, 3).toString();
    r.ip = campo(linea, 4).toString();
    r.estado = 1;
    const QString marca = campo(linea, 5).toString();
    // An empty field and "1" both become the number 0; other values stay text, so "2" is kept as
    // the string "2".
    r.marca = (marca.isEmpty() || marca == QLatin1String("1")) ? QVariant(0) : QVariant(marca);
    return r;
}

std::optional<Reloj::RelojInfo> RelojDeFila(const BD::RowSet& fila)
{
    const std::optional<qint16> id = entero16(fila.value(QStringLiteral("id")));
    const QVariant esacdg = fila.value(QStringLiteral("idempresa"));
    const QVariant nombre = fila.value(QStringLiteral("nombre"));
    const QVariant ip = fila.value(QStringLiteral("ip"));
    if (!id || nombre.isNull() || ip.isNull())
        return std::nullopt;

    // Null, unreadable, zero and negative values all end as company 1. So does 0.4, which passes
    // the test above zero but rounds to 0. A positive value too large for 16 bits, such as 40000,
    // refuses the row.
    qint16 empresa = 1;
    if (!esacdg.isNull()) {
        const std::optional<double> v = numero(esacdg);
        if (v && *v > 0) {
            const std::optional<qint16> n = entero16(esacdg);
            if (!n)
                return std::nullopt;
            empresa = *n > 0 ? *n : qint16(1);
        }
    }

    Reloj::RelojInfo r;
    r.id = *id;
    r.idempresa = empresa;
    r.nombre = nombre.toString();
    r.ip = ip.toString();
    r.estado = 1;
    r.marca = fila.value(QStringLiteral("marca"));
    return r;
}

} // namespace station
