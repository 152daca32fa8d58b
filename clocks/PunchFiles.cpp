/*
 * Forms the paths of the punch files as text and opens none of them. The month key goes into a
 * path exactly as it is given, while a clock name passes through nombreEnArchivo first. The export
 * name takes no key: it comes from a date and the caller's prefix, and its month text varies with
 * the locale environment.
 */
#include "clocks/PunchFiles.h"

#include <langinfo.h>
#include <locale.h>
#include <QStringDecoder>

#include "support/Clock.h"

namespace Reloj {
namespace {

const QString kCarpeta = QStringLiteral("/Marcaciones/");
constexpr int kLargoNombre = 120;

bool prohibidoEnNombre(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("\\/:*?\"<>|").contains(c);
}

QString mesAbreviado(int mes)
{
    // The environment's LC_TIME (LC_ALL, LC_TIME, LANG), as the C library
    // reads it; a locale that is not installed falls back to "C".
    locale_t lugar = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (!lugar)
        lugar = newlocale(LC_TIME_MASK, "C", locale_t(0));
    // Both texts belong to the locale object, so they are copied into byte arrays before
    // freelocale.
    const QByteArray juego = nl_langinfo_l(CODESET, lugar);
    // Counts on consecutive month constants: 9 gives ABMON_9. The month must be 1 to 12.
    const QByteArray bytes = nl_langinfo_l(nl_item(ABMON_1 + mes - 1), lugar);
    freelocale(lugar);
    QStringDecoder decodifica(juego.constData());
    QString nombre = decodifica.isValid() ? QString(decodifica(bytes)) : QString::fromLocal8Bit(bytes);
    if (nombre.endsWith(u'.'))
        nombre.chop(1);
    return nombre;
}

} // namespace

QString claveMes()
{
    // Reads the clock on every call, so two calls around midnight at a month's end can give
    // different keys.
    return claveMes(support::clock().now().date());
}

QString claveMes(const QDate& hoy)
{
    // Written by hand, not through a format pattern.
    const int yy = hoy.year() % 100;
    const int mm = hoy.month();
    const char16_t clave[4] = {char16_t(u'0' + yy / 10), char16_t(u'0' + yy % 10), char16_t(u'0' + mm / 10),
                               char16_t(u'0' + mm % 10)};
    // The array has no terminating zero, hence the explicit length.
    return QString(reinterpret_cast<const QChar*>(clave), 4);
}

QString nombreEnArchivo(const QString& nombreReloj)
{
    // Cutting first is enough, since each replacement below swaps one character for one.
    QString n = nombreReloj.left(kLargoNombre);
    for (qsizetype i = 0; i < n.size(); ++i) {
        if (prohibidoEnNombre(n[i]))
            n[i] = u'_';
    }
    for (qsizetype i = 0; i + 1 < n.size(); ++i) {
        if (n[i] != u'.' || n[i + 1] != u'.')
            continue;
        // "A..B" becomes "A__B", while the single dot in "A.B" stays.
        qsizetype fin = i;
        while (fin < n.size() && n[fin] == u'.')
            n[fin++] = u'_';
        i = fin;
    }
    return n;
}

QString archivoJournalReloj(const QString& mes, const QString& nombreReloj)
{
    return kCarpeta + mes + u' ' + nombreEnArchivo(nombreReloj) + QStringLiteral(".txt");
}

QString archivoMarcaciones(const QString& mes)
{
    return kCarpeta + mes + QStringLiteral(".txt");
}

QString archivoLogLocal(const QString& mes)
{
    return kCarpeta + mes + QStringLiteral(" loglocal.txt");
}

QString archivoRechazos(const QString& mes)
{
    return kCarpeta + mes + QStringLiteral(" logrechazos.txt");
}

QString archivoExportacionPendiente()
{
    return kCarpeta + QStringLiteral("exportacion pendiente.txt");
}
QString setAsideFile(const QString& mes)
{
    return kCarpeta + mes + QStringLiteral(" apartadas.txt");
}

QString archivoExportacion(const QString& prefijo, const QDate& fecha)
{
    return prefijo
           + (fecha.toString(QStringLiteral("yy")) + mesAbreviado(fecha.month()) + QStringLiteral(".txt")).toUpper();
}

} // namespace Reloj
