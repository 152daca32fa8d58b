#pragma once
#include <QNetworkAccessManager>
#include "cloud/Transport.h"

namespace platform {

// Carries cloud requests over HTTP and HTTPS with Qt Network. Server
// certificates are always verified against the system's authorities, plus the
// PEM file named by the CERTNUBE setting of krvwin.ini when there is one (a
// private authority); a failed check is a failed request. Answers larger than
// 16 MiB are abandoned as failed. Each call sends its request once, over
// HTTP/1.1: a GET carries an empty body (Content-Length: 0) so that Qt's own
// resend on a dropped connection is refused like that of a POST.
class HttpTransport : public cloud::Transport {
public:
    cloud::Pagina envia(const QUrl& url, const QByteArray& cuerpo, const QByteArray& contentType,
                        int esperaMs) override;

private:
    QNetworkAccessManager red_;
};

} // namespace platform
