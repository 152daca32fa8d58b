#include "platform/http/HttpTransport.h"
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include "cloud/Ajustes.h"
#include "platform/http/PaginaTexto.h"

namespace platform {

namespace {
constexpr qint64 kMaximo = 16 * 1024 * 1024;

// A body that can be read once only. Qt Network silently sends a request again
// (a GET up to three times more) when the server closes the connection without
// an answer; with this body the repeat fails instead, so no request reaches
// the service twice within one attempt (repeats are the caller's to decide).
class CuerpoUnico : public QIODevice {
public:
    explicit CuerpoUnico(QByteArray datos, QObject* padre) : QIODevice(padre), datos_(std::move(datos))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return datos_.size() - leidos_ + QIODevice::bytesAvailable(); }
protected:
    qint64 readData(char* destino, qint64 maximo) override
    {
        const qint64 n = qMin(maximo, qint64(datos_.size()) - leidos_);
        memcpy(destino, datos_.constData() + leidos_, size_t(n));
        leidos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
private:
    QByteArray datos_;
    qint64 leidos_ = 0;
};

// Qt's words for a network failure are English: the common ones are said in
// Spanish, the others quoted after a Spanish lead.
QString networkErrorText(const QNetworkReply& reply)
{
    const QString host = reply.request().url().host();
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("%1 rechazó la conexión").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("no se encuentra el host %1 (el nombre no se resuelve)").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("%1 no respondió a tiempo a la conexión").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("la red no está disponible");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("no se pudo verificar el certificado de %1 (%2)").arg(host, reply.errorString());
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("la dirección de la nube no es http ni https (%1)").arg(reply.errorString());
    default:
        return QStringLiteral("error de red (%1)").arg(reply.errorString());
    }
}

// Why a reply brought no page. Qt's texts of some errors quote the request's
// address, whose query carries the session: that part never leaves here.
QString motivoDe(const QNetworkReply& respuesta, const QString& cortada, bool demasiado)
{
    if (!cortada.isEmpty())
        return cortada;
    if (demasiado)
        return QStringLiteral("respuesta de más de %1 bytes").arg(kMaximo);
    if (!respuesta.isFinished())
        return QStringLiteral("espera interrumpida");
    const QVariant estado = respuesta.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (estado.isValid() && estado.toInt() >= 400)
        return QStringLiteral("estado HTTP %1 %2")
            .arg(estado.toInt())
            .arg(respuesta.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
            .trimmed();
    // A closed connection shows as the refused resend of the one-read body.
    if (respuesta.error() == QNetworkReply::ContentReSendError
        || respuesta.error() == QNetworkReply::RemoteHostClosedError)
        return QStringLiteral("el servicio cerró la conexión sin responder");
    QString texto = networkErrorText(respuesta);
    const QUrl url = respuesta.request().url();
    const QString sinConsulta = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
    for (const QString& forma : {url.toString(), url.toDisplayString(), QString::fromLatin1(url.toEncoded())})
        texto.replace(forma, sinConsulta);
    if (!url.query().isEmpty()) {
        for (const QString& consulta :
             {url.query(QUrl::FullyEncoded), url.query(QUrl::PrettyDecoded), url.query(QUrl::FullyDecoded)})
            texto.replace(consulta, QStringLiteral("…"));
    }
    return texto;
}
} // namespace

cloud::Pagina HttpTransport::envia(const QUrl& url, const QByteArray& cuerpo, const QByteArray& contentType,
                                   int esperaMs)
{
    QNetworkRequest peticion(url);
    peticion.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    peticion.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!contentType.isEmpty())
        peticion.setRawHeader("Content-Type", contentType);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QString autoridad = cloud::leeAjuste(QStringLiteral("CERTNUBE"), QString());
    if (!autoridad.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(autoridad, QSsl::Pem));
    peticion.setSslConfiguration(tls);

    // Every request carries a body that can be read once, an empty one for a
    // GET, so that no request of Qt's own choosing follows the first.
    peticion.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    peticion.setHeader(QNetworkRequest::ContentLengthHeader, cuerpo.size());
    peticion.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* unico = new CuerpoUnico(cuerpo, nullptr);
    QNetworkReply* respuesta = red_.sendCustomRequest(peticion, cuerpo.isEmpty() ? "GET" : "POST", unico);
    unico->setParent(respuesta);
    QEventLoop espera;
    QTimer plazo;
    plazo.setSingleShot(true);
    QString cortada; // why the station itself gave the answer up
    QObject::connect(&plazo, &QTimer::timeout, respuesta, [&] {
        cortada = QStringLiteral("sin respuesta en %1 ms").arg(esperaMs);
        respuesta->abort();
    });
    QObject::connect(respuesta, &QNetworkReply::downloadProgress, respuesta, [&](qint64 recibidos, qint64) {
        if (recibidos > kMaximo) {
            cortada = QStringLiteral("respuesta de más de %1 bytes").arg(kMaximo);
            respuesta->abort();
        }
    });
    QObject::connect(respuesta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    plazo.start(esperaMs);
    // Window events go on running while the answer is awaited.
    if (!respuesta->isFinished())
        espera.exec();

    cloud::Pagina pagina;
    const QByteArray datos = respuesta->error() == QNetworkReply::NoError ? respuesta->read(kMaximo + 1) : QByteArray();
    // A wait cut short (the program is ending) leaves the reply unfinished:
    // that is no answer, not an empty page.
    if (respuesta->isFinished() && respuesta->error() == QNetworkReply::NoError && datos.size() <= kMaximo) {
        pagina.completa = true;
        pagina.texto = textoDePagina(datos,
                                     respuesta->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1());
    } else {
        pagina.motivo = motivoDe(*respuesta, cortada, datos.size() > kMaximo);
        // The next attempt starts on a fresh connection (and a fresh certificate check).
        red_.clearConnectionCache();
    }
    if (!respuesta->isFinished())
        respuesta->abort();
    delete respuesta;
    return pagina;
}

} // namespace platform
