#pragma once
#include <optional>
#include <QString>
#include <QStringList>

#include "clocks/RelojInfo.h"

namespace BD {
class RowSet;
}

namespace station {

// Lines of a text file as the product writes them (CR LF), also accepting
// bare LF or CR; a final line terminator does not start another line.
QStringList LineasDeTexto(const QString& ruta);

// One clock from a line of relojes.txt (id, idempresa, nombre, ip, marca).
// Nothing when id or idempresa is not a number that fits 16 bits.
std::optional<Reloj::RelojInfo> RelojDeLinea(const QString& linea);

// One clock from the current row of
// "select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes".
// Nothing when id is null or beyond 16 bits, esacdg beyond 16 bits, or
// nombre or ip null.
std::optional<Reloj::RelojInfo> RelojDeFila(const BD::RowSet& fila);

} // namespace station
