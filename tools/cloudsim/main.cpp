// Cloud service simulator: serves login.php and main/sync.php on a loopback
// address over HTTP and (given a certificate) HTTPS, behaving as a JSON
// scenario says and recording every request as received.
//
//   cloudsim --scenario FILE --record FILE --store FILE [--host 127.0.0.x]
//            [--cert PEM --key PEM] [--port N] [--tls-port N]
//
// Prints "http <port>" and, with a certificate, "https <port>" on standard
// output once listening. The record holds one JSON object per line (method,
// path, raw query, decoded query fields, headers, raw body in base64, decoded
// body fields in order, function, status, reply); the store file holds the
// key lists as they stand after every accepted upload.
#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include "Conexion.h"
#include "Servicio.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser opciones;
    for (const char* nombre : {"scenario", "record", "store", "host", "cert", "key", "port", "tls-port"})
        opciones.addOption({nombre, nombre, "value"});
    opciones.process(app);

    const QHostAddress host(opciones.value("host").isEmpty() ? QStringLiteral("127.0.0.1") : opciones.value("host"));
    if (!host.isLoopback()) {
        std::fprintf(stderr, "cloudsim: only loopback addresses\n");
        return 2;
    }
    cloudsim::Servicio servicio(opciones.value("scenario"), opciones.value("record"), opciones.value("store"));

    QTcpServer http;
    QObject::connect(&http, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = http.nextPendingConnection())
            new cloudsim::Conexion(s, "http", servicio);
    });
    if (!http.listen(host, quint16(opciones.value("port").toUInt()))) {
        std::fprintf(stderr, "cloudsim: %s\n", qPrintable(http.errorString()));
        return 1;
    }
    std::printf("http %u\n", http.serverPort());

    QSslServer https;
    if (!opciones.value("cert").isEmpty()) {
        QFile clave(opciones.value("key"));
        clave.open(QIODevice::ReadOnly);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(opciones.value("cert")));
        tls.setPrivateKey(QSslKey(&clave, QSsl::Rsa));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        https.setSslConfiguration(tls);
        QObject::connect(&https, &QTcpServer::pendingConnectionAvailable, [&] {
            while (QTcpSocket* s = https.nextPendingConnection())
                new cloudsim::Conexion(s, "https", servicio);
        });
        if (!https.listen(host, quint16(opciones.value("tls-port").toUInt()))) {
            std::fprintf(stderr, "cloudsim: %s\n", qPrintable(https.errorString()));
            return 1;
        }
        std::printf("https %u\n", https.serverPort());
    }
    std::fflush(stdout);
    return app.exec();
}
