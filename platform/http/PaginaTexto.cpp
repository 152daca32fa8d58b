/*
 * Turns the bytes of an HTTP answer into plain text with CR LF line ends. The bytes are decoded
 * first, because recognising HTML without a Content-Type needs the text itself. HTML then loses
 * its markup through an ordered series of replacements, with character entities decoded last, and
 * line ends are unified for both kinds of page.
 */
#include "platform/http/PaginaTexto.h"
#include <QRegularExpression>
#include "support/Ansi.h"

namespace platform {

namespace {
QString decodifica(const QByteArray& cuerpo, const QByteArray& contentType)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9_-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Without a charset the capture is empty and, like any name other than the two UTF-8
    // spellings, leads to Ansi::decode.
    const QString juego = charset.match(QString::fromLatin1(contentType)).captured(1).toLower();
    if (juego == QLatin1String("utf-8") || juego == QLatin1String("utf8"))
        return QString::fromUtf8(cuerpo);
    return Ansi::decode(cuerpo);
}

bool esHtml(const QByteArray& contentType, const QString& texto)
{
    // A Content-Type that is present decides alone; the start of the text is examined only when
    // there is none.
    if (!contentType.isEmpty())
        return contentType.toLower().contains("html");
    const QString inicio = texto.left(64).trimmed().toLower();
    return inicio.startsWith(QLatin1String("<!doctype html")) || inicio.startsWith(QLatin1String("<html"));
}

QString entidades(const QString& texto)
{
    static const QRegularExpression entidad(QStringLiteral("&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z]+);"));
    QString salida;
    qsizetype desde = 0;
    // One pass over the original text, so decoded output is never decoded again: "&amp;lt;"
    // becomes "&lt;", not "<".
    for (auto it = entidad.globalMatch(texto); it.hasNext();) {
        const auto m = it.next();
        salida += texto.mid(desde, m.capturedStart() - desde);
        const QString nombre = m.captured(1);
        QString valor;
        if (nombre.startsWith(QLatin1String("#x")) || nombre.startsWith(QLatin1String("#X"))) {
            const uint codigo = nombre.mid(2).toUInt(nullptr, 16);
            valor = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codigo), 1);
        } else if (nombre.startsWith('#')) {
            const uint codigo = nombre.mid(1).toUInt();
            valor = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codigo), 1);
        } else {
            static const QHash<QString, QString> nombres = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", QString(QChar(0xA0))}};
            // An unknown name is put back as it was written, ampersand and semicolon included.
            valor = nombres.value(nombre.toLower(), m.captured(0));
        }
        salida += valor;
        desde = m.capturedEnd();
    }
    return salida + texto.mid(desde);
}

QString htmlATexto(QString html)
{
    static const QRegularExpression oculto(QStringLiteral("<!--.*?-->|<(script|style|head|title)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    static const QRegularExpression salto(QStringLiteral("<br\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bloque(
        QStringLiteral("</?(p|div|tr|li|ul|ol|table|h[1-6]|pre|hr|form|blockquote|body|html)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression marca(QStringLiteral("<[^>]*>"));
    static const QRegularExpression bordes(QStringLiteral(" *\n *"));
    static const QRegularExpression varios(QStringLiteral("\x02+"));

    // Scripts, styles, head and comments go first, with their content; removing only their tags
    // later would leave that content as visible text.
    html.remove(oculto);
    // Line breaks of the source become spaces before any tag is turned into one, so each "\n" from
    // here on stands for a <br>.
    html.replace(blancos, QStringLiteral(" "));
    html.replace(salto, QStringLiteral("\n"));
    // Blocks break lines, but never leave empty lines between them.
    html.replace(bloque, QStringLiteral("\x02"));
    html.remove(marca);
    html.replace(bordes, QStringLiteral("\n"));
    // Block marks separated only by spaces become neighbours here and merge in the next step:
    // "<p>A</p> <p>B<br>C</p>" ends as A, B and C on three lines with no empty one.
    html.replace(QRegularExpression(QStringLiteral(" *\x02 *")), QStringLiteral("\x02"));
    html.replace(varios, QStringLiteral("\x02"));
    html.replace(QRegularExpression(QStringLiteral("^\x02|\x02$")), QString());
    html.replace(QChar(2), QChar('\n'));
    // Entities wait until the tags are gone, so "&lt;b&gt;" survives as the text "<b>", and until
    // after trimming, so an outer "&nbsp;" is kept.
    return entidades(html.trimmed());
}
} // namespace

QString textoDePagina(const QByteArray& cuerpo, const QByteArray& contentType)
{
    QString texto = decodifica(cuerpo, contentType);
    if (esHtml(contentType, texto))
        texto = htmlATexto(texto);
    // Everything is reduced to "\n" before expanding; otherwise an existing "\r\n" would become
    // "\r\r\n".
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace('\r', '\n');
    texto.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return texto;
}

} // namespace platform
