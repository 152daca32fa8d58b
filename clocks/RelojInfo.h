#pragma once
#include <optional>
#include <QString>
#include <QVariant>

namespace Reloj {

// One terminal to read, as the reading cycle hands it to LeeReloj.
struct RelojInfo {
    qint16 id = 0;
    qint16 idempresa = 0;
    QString nombre;
    QString ip;
    qint16 estado = 0;  // receives the outcome of the connection attempt
    QVariant marca = 0; // make code: 0 ZK, 3 FK, anything else no driver
    // The terminal's clock minus the station's, in seconds, as measured by the
    // last reading (before any correction); empty when it was not measured.
    std::optional<qint64> desfase;
};

} // namespace Reloj
