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

    QNetworkReply* respuesta = cuerpo.isEmpty() ? red_.get(peticion) : red_.post(peticion, cuerpo);
    QEventLoop espera;
    QTimer plazo;
    plazo.setSingleShot(true);
    QObject::connect(&plazo, &QTimer::timeout, respuesta, &QNetworkReply::abort);
    QObject::connect(respuesta, &QNetworkReply::downloadProgress, respuesta, [respuesta](qint64 recibidos, qint64) {
        if (recibidos > kMaximo)
            respuesta->abort();
    });
    QObject::connect(respuesta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    plazo.start(esperaMs);
    // Window events go on running while the answer is awaited.
    if (!respuesta->isFinished())
        espera.exec();

    cloud::Pagina pagina;
    const QByteArray datos = respuesta->error() == QNetworkReply::NoError ? respuesta->read(kMaximo + 1) : QByteArray();
    if (respuesta->error() == QNetworkReply::NoError && datos.size() <= kMaximo) {
        pagina.completa = true;
        pagina.texto = textoDePagina(datos, respuesta->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1());
    } else {
        // The next attempt starts on a fresh connection (and a fresh certificate check).
        red_.clearConnectionCache();
    }
    delete respuesta;
    return pagina;
}

} // namespace platform
