/*
 * Carries the requests made inside a session and reports on them to the window, the sync log and
 * standard error. cloudrequest builds the URL from sesion, sends the form through the transport,
 * repeats some failures and closes the session on a final one, which makes later requests return
 * at once. Without a view, label, pagina and eventos do nothing, so the synchronisation can run
 * with no window.
 */
#include <cmath>
#include <QDebug>
#include <QUrl>
#include "clocks/TextFiles.h"
#include "cloud/Ajustes.h"
#include "cloud/PalabrasFallo.h"
#include "cloud/Sync.h"
#include "cloud/SyncView.h"
#include "cloud/Tiempo.h"
#include "cloud/Transport.h"
#include "support/Clock.h"

namespace cloud {

namespace {
const QByteArray kContentType = "application/x-www-form-urlencoded";
const int kIntentos = 5;
} // namespace

Sync::Sync(Transport& transport, SyncView* view) : transport_(transport), view_(view) {}
Sync::~Sync() = default;

void Sync::label(const QString& caption)
{
    if (view_)
        view_->setLabel(caption);
}

void Sync::pagina(const QString& texto)
{
    if (view_)
        view_->setPagina(texto);
}

void Sync::eventos()
{
    if (view_)
        view_->processEvents();
}

void Sync::avisaFallo(const QString& funcion, int intento, const Pagina& respuesta) const
{
    // A complete page reaches this point only for its failure word, and an incomplete one without
    // a reason of its own gets the same message.
    QString motivo = respuesta.completa || respuesta.motivo.isEmpty()
                         ? QStringLiteral("la respuesta contiene una palabra de fallo")
                         : respuesta.motivo;
    if (!sesion.isEmpty()) {
        motivo.replace(sesion, QStringLiteral("…"));
        // The request URL holds the session percent-encoded, so a reason that quotes the URL needs
        // this second replacement.
        motivo.replace(QString::fromLatin1(codifica(sesion)), QStringLiteral("…"));
    }
    const QString donde = intento > 0 ? QStringLiteral("%1, intento %2").arg(funcion).arg(intento) : funcion;
    qWarning().noquote() << QStringLiteral("Nube: %1: %2").arg(donde, motivo);
}

QString Sync::cloudrequest(const QString& funcion, const Formulario& cuerpo)
{
    if (!conectado)
        return QString();

    const QByteArray datos = codificaFormulario(cuerpo);
    // "procesar" succeeds on its first attempt whatever comes back, so it is never repeated and
    // never closes the session.
    const bool exento = funcion == QLatin1String("procesar");
    QString texto;
    bool exito = false;
    for (int intentos = 0; intentos < kIntentos;) {
        // Built inside the loop, so each attempt takes a new textoT() value.
        const QByteArray url = QUrl(urlNube()).toEncoded() + "main/sync.php?ss=" + codifica(sesion)
                               + "&tt=" + codifica(textoT()) + "&function=" + codifica(funcion);
        const Pagina respuesta = transport_.envia(QUrl::fromEncoded(url), datos, kContentType, esperaNubeMs());
        texto = respuesta.texto;
        pagina(texto);
        const bool mala = !exento && (!respuesta.completa || tienePalabraDeFallo(texto));
        if (!mala) {
            exito = true;
            break;
        }
        avisaFallo(funcion, intentos + 1, respuesta);
        // Only an empty page or a browser's own error page (it links to http://)
        // looks like a transport fault worth repeating.
        if (!texto.isEmpty() && !texto.contains(QLatin1String("http://")))
            break;
        ++intentos;
    }
    if (!exito) {
        // The page text gives way to "error", which numeroRespuesta reads as no number;
        // synccatalogo and syncarchivo stop on that.
        texto = QStringLiteral("error");
        conectado = false;
        sesion.clear();
        if (funcion != QLatin1String("KillSession"))
            synclog(QStringLiteral("Error de tiempo de espera."));
    }
    pagina(QString());
    return texto;
}

void Sync::showprogress(double registros, double enviados, double aceptados)
{
    label(QStringLiteral("Cargando ") + paso + " - Registros: " + QString::number(registros, 'g', 15)
          + ", Enviados: " + QString::number(enviados, 'g', 15) + ", Nuevos: " + QString::number(aceptados, 'g', 15));
    // Remainder of a division by ten: 37 - 10 * 3 = 7, and 40 gives 0. Events are therefore
    // processed on the first row and every tenth one, or on every row when the total is below ten.
    const double resto = enviados - 10.0 * std::floor(enviados / 10.0);
    if (registros < 10 || enviados == 1 || resto == 0)
        eventos();
}

void Sync::synclog(const QString& texto)
{
    const QString sello = support::clock().now().toString(QStringLiteral("yyMMdd HH:mm"));
    const QString nombre = support::clock().now().toString(QStringLiteral("yyMMdd"));
    // A reply quoted in the text may hold line ends; the entry stays one stamped line.
    QString linea = texto;
    // The pair is replaced before the single characters, so a Windows line end leaves one blank
    // and not two.
    linea.replace(QLatin1String("\r\n"), QLatin1String(" "));
    linea.replace(u'\r', u' ');
    linea.replace(u'\n', u' ');
    // A sync log that cannot be written says so on standard error.
    if (const QString error = Reloj::InsertaTXT(QStringLiteral("/Marcaciones/SyncLog") + nombre + ".txt",
                                                sello + "|" + linea);
        !error.isEmpty())
        qWarning().noquote() << error;
}

} // namespace cloud
