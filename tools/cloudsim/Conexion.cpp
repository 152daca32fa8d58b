/*
 * Turns the bytes of one client socket into a Peticion, gets the service's Respuesta and sends it.
 * Data is gathered across readyRead signals until headers and body are complete, and the request
 * is then served once. The reply may be delayed, and may be a normal answer, a broken connection
 * or a long stream paced by bytesWritten. The socket owns this object, so both go away together
 * after the disconnect.
 */
#include "Conexion.h"
#include <QTimer>

namespace cloudsim {

Conexion::Conexion(QTcpSocket* socket, QString esquema, Servicio& servicio)
    : QObject(socket), socket_(socket), esquema_(std::move(esquema)), servicio_(servicio)
{
    connect(socket_, &QTcpSocket::readyRead, this, &Conexion::lee);
    connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
    // Bytes that arrived before the connect raised their signal already, so they are read here.
    lee();
}

void Conexion::lee()
{
    entrada_ += socket_->readAll();
    if (atendida_)
        return;
    const qsizetype fin = entrada_.indexOf("\r\n\r\n");
    if (fin < 0)
        return;
    Peticion p;
    p.esquema = esquema_;
    const QList<QByteArray> lineas = entrada_.left(fin).split('\n');
    const QList<QByteArray> inicio = lineas.value(0).trimmed().split(' ');
    p.metodo = inicio.value(0);
    const QByteArray destino = inicio.value(1);
    const qsizetype pregunta = destino.indexOf('?');
    p.ruta = pregunta < 0 ? destino : destino.left(pregunta);
    p.consulta = pregunta < 0 ? QByteArray() : destino.mid(pregunta + 1);
    qint64 largo = 0;
    for (qsizetype i = 1; i < lineas.size(); ++i) {
        const QByteArray linea = lineas[i].trimmed();
        const qsizetype dos = linea.indexOf(':');
        if (dos < 0)
            continue;
        const QByteArray nombre = linea.left(dos).trimmed();
        const QByteArray v = linea.mid(dos + 1).trimmed();
        p.cabeceras.append({nombre, v});
        if (nombre.compare("Content-Length", Qt::CaseInsensitive) == 0)
            largo = v.toLongLong();
    }
    // With the blank line found at 100 and a Content-Length of 20, 124 bytes are needed; until
    // then the next readyRead parses again from the start.
    if (entrada_.size() - (fin + 4) < largo)
        return;
    p.cuerpo = entrada_.mid(fin + 4, largo);
    atendida_ = true;

    const Respuesta r = servicio_.atiende(p);
    // With this as context, the timer does nothing if the connection is gone by then.
    if (r.demoraMs > 0)
        QTimer::singleShot(r.demoraMs, this, [this, r] { responde(r); });
    else
        responde(r);
}

void Conexion::responde(const Respuesta& r)
{
    // The socket stays open, so the client is left waiting.
    if (r.modo == Respuesta::Modo::Silencio)
        return;
    if (r.modo == Respuesta::Modo::Cierre) {
        socket_->abort();
        return;
    }
    if (r.modo == Respuesta::Modo::Cuelga) {
        socket_->disconnectFromHost();
        return;
    }
    const qint64 largo = r.modo == Respuesta::Modo::Enorme ? r.bytesEnormes : r.cuerpo.size();
    QByteArray cabecera = "HTTP/1.1 " + QByteArray::number(r.estado) + (r.estado == 200 ? " OK" : " Fallo")
                          + "\r\nContent-Type: " + r.tipo + "\r\nContent-Length: " + QByteArray::number(largo)
                          + "\r\nConnection: close\r\n\r\n";
    socket_->write(cabecera);
    if (r.modo == Respuesta::Modo::Enorme) {
        pendientes_ = r.bytesEnormes;
        connect(socket_, &QTcpSocket::bytesWritten, this, &Conexion::sigueEnorme);
        // The first call starts the stream; later ones come from bytesWritten.
        sigueEnorme();
        return;
    }
    socket_->write(r.cuerpo);
    socket_->disconnectFromHost();
}

void Conexion::sigueEnorme()
{
    // Filler is written as the client takes it, so the simulator never holds it all.
    if (socket_->bytesToWrite() > 1024 * 1024)
        return;
    if (pendientes_ <= 0) {
        socket_->disconnectFromHost();
        return;
    }
    // 600 KiB would go out as 256, 256 and 88 KiB.
    const qint64 trozo = qMin<qint64>(pendientes_, 256 * 1024);
    socket_->write(QByteArray(trozo, 'A'));
    pendientes_ -= trozo;
}

} // namespace cloudsim
