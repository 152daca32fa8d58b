#pragma once
#include <QObject>
#include <QTcpSocket>
#include "Peticion.h"
#include "Respuesta.h"
#include "Servicio.h"

namespace cloudsim {

// One client connection: reads one HTTP/1.1 request, answers it as the
// service decides and closes.
class Conexion : public QObject {
    Q_OBJECT
public:
    Conexion(QTcpSocket* socket, QString esquema, Servicio& servicio);

private:
    void lee();
    void responde(const Respuesta& r);
    void sigueEnorme();

    QTcpSocket* socket_;
    QString esquema_;
    Servicio& servicio_;
    QByteArray entrada_;
    bool atendida_ = false;
    qint64 pendientes_ = 0;
};

} // namespace cloudsim
