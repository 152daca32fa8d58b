#pragma once
#include <functional>
#include <QList>
#include <QString>
#include "database/BD.h"

namespace cloud {

class Sync;

// The text of one value of the current row, as it goes into a key, a body or a log line.
using Valor = std::function<QString(const BD::RowSet& fila)>;

// A column's value in the common text form of the station's values (TextoValor.h).
Valor columna(const QString& nombre);

// One body field of an upload: its name and where its value comes from.
struct CampoEnvio {
    QString nombre;
    Valor valor;
};

// One catalogue member: a local table that the cloud keeps a copy of.
// Sync::synccatalogo runs every member the same way:
//   paso = caption; lista = downlist(listName, "") unless sinLista;
//   for each row of the query: the key (key parts joined by "|") is looked up
//   with inlist; a missing row is sent to `funcion` with `campos` in order;
//   a reply above 0 counts in `nuevos`, 0 or below writes the refusal line,
//   anything else ends the step; showprogress after every row.
// The optional hooks below carry the twists of single members; leave them
// empty for the plain behaviour.
struct Catalogo {
    QString paso;             // caption, e.g. "Sedes"
    QString listName;         // ".down" list; "" means paso in lower case
    QString consulta;         // local query
    QList<Valor> clave;       // key parts, in order
    QString funcion;          // upload function, e.g. "sede.up"
    QList<CampoEnvio> campos; // body fields, in order
    Valor codigo;             // code and name of the refusal line
    Valor nombre;

    // No key list is downloaded: every row is sent.
    bool sinLista = false;
    // True ends the step before this row (nothing sent, no caption).
    std::function<bool(const BD::RowSet&)> termina{};
    // True passes over this row silently: nothing sent, the caption still shown.
    std::function<bool(const BD::RowSet&)> omite{};
    // Replaces the refusal line "Error en <paso>: <codigo>-<nombre>|Respuesta Servidor: <reply>".
    std::function<QString(Sync&, const BD::RowSet&, const QString& respuesta)> lineaRechazo{};
    // Completes the body of a row about to be sent; false passes over the row
    // unsent (nothing logged, the caption still shown).
    std::function<bool(Sync&, const BD::RowSet&, QList<QPair<QString, QString>>& cuerpo)> completa{};
    // Replaces the plain sender (cloudrequest(funcion, body)); gets the body built from `campos`.
    std::function<QString(Sync&, const BD::RowSet&, const QList<QPair<QString, QString>>& cuerpo)> envia{};
};

} // namespace cloud
