#pragma once
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include "Peticion.h"
#include "Respuesta.h"

namespace cloudsim {

// The service's behaviour: sessions, key lists, uploads and fault modes, all
// driven by a JSON scenario that is read again before every request (so a test
// may change it between runs), and a record of every request as received.
class Servicio {
public:
    Servicio(QString escenario, QString registro, QString almacen);
    Respuesta atiende(const Peticion& p);

private:
    void cargaEscenario();
    Respuesta login(const Peticion& p, const Campos& consulta, QJsonObject& entrada);
    Respuesta sync(const Peticion& p, const Campos& consulta, const Campos& cuerpo, QJsonObject& entrada);
    bool falla(const QString& funcion, Respuesta& r);
    QString regla(const QString& funcion, const Campos& cuerpo);
    void guardaAlmacen() const;
    void anota(const QJsonObject& entrada);

    QString escenarioRuta_, registroRuta_, almacenRuta_;
    QByteArray escenarioTexto_;
    QJsonObject escenario_;
    QMap<int, int> vistasFallo_; // matches seen per fault
    QMap<int, int> vistasRegla_; // matches seen per rule
    // list name -> group ("" when the list has none) -> entries in arrival order
    QMap<QString, QMap<QString, QStringList>> listas_;
    QSet<QString> sesiones_;
    int secuencia_ = 0;
    int siguienteId_ = 101;
    int siguienteSesion_ = 1;
};

} // namespace cloudsim
