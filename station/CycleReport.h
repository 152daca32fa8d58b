#pragma once
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>

namespace station {

// How one terminal's reading in a cycle went.
struct TerminalReading {
    QString nombre;
    QString ip;
    QString marca;
    QDateTime intento; // when the reading started
    bool conectado = false;
    int leidos = 0;
    int nuevos = 0;
    QString error;                 // the last error line of the reading; empty when none
    std::optional<qint64> desfase; // the terminal's clock minus the station's, in seconds
    QString otraEstacion;          // the station that holds it, when another one does (not read here)
};

// What a cycle did, terminal by terminal in reading order.
struct CycleReport {
    QDateTime fin;
    QList<TerminalReading> relojes;
    // The line of the last write the database did not keep, or the reason of
    // the statement that ended the program; empty when none.
    QString errorBaseDatos;
};

// The status line a service manager shows after a cycle:
// "Ultima lectura HH:MM: N relojes, L leidos, D desconectados", and
// ", O de otra estacion" when another station held O of them.
QString statusLine(const CycleReport& report);

} // namespace station
