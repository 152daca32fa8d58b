#pragma once
#include <QByteArray>

namespace cloudsim {

// How the simulator answers one request.
struct Respuesta {
    enum class Modo { Normal, Silencio, Cierre, Cuelga, Enorme };
    Modo modo = Modo::Normal;
    int estado = 200;
    QByteArray tipo = "text/plain; charset=windows-1252";
    QByteArray cuerpo;
    int demoraMs = 0;
    qint64 bytesEnormes = 0; // Modo::Enorme: bytes of filler streamed
};

} // namespace cloudsim
