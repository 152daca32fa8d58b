#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace cloud {

// What one HTTP exchange with the cloud service produced.
struct Pagina {
    // False when no complete answer arrived within the time-out: no connection,
    // a failed certificate check, an HTTP error status, an oversized body or
    // a server that stays silent.
    bool completa = false;
    // Why no complete answer arrived, in Spanish ("127.0.0.1 rechazó la
    // conexión", a failed certificate check with Qt's words, "estado HTTP 500
    // ...", the time-out), free of the request's query; empty for a complete
    // answer.
    QString motivo;
    // The page as a browser shows it: markup removed, lines ended by CR LF.
    QString texto;
};

// Carries the station's requests to the cloud service (platform/http holds the
// Qt Network adapter). A request with an empty body is a GET; otherwise a POST
// of the body bytes. The header is sent on every request, GET included.
// While waiting, pending window events run.
class Transport {
public:
    virtual ~Transport() = default;
    virtual Pagina envia(const QUrl& url, const QByteArray& cuerpo, const QByteArray& contentType, int esperaMs) = 0;
};

} // namespace cloud
