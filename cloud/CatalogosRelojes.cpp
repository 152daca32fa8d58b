/*
 * Describes the clocks and the product's users as upload catalogues, with the extra handling both
 * need. A clock row without a serial makes the station connect to the terminal while the body is
 * being completed, so that step can wait on the network. Users carry a decoded password, so their
 * step goes through pasoUsuarios, which checks the address before it starts the catalogue.
 */
#include "cloud/CatalogosRelojes.h"
#include <QUrl>
#include "clocks/Conexion.h"
#include "cloud/Ajustes.h"
#include "cloud/Formulario.h"
#include "cloud/Sync.h"
#include "cloud/TextoValor.h"
#include "support/DirWin.h"

namespace cloud {

namespace {
// A clock without a stored serial is asked for it; the serial is only sent,
// never stored. A clock that gives none is not sent in this run.
bool conSerial(Sync&, const BD::RowSet& fila, Formulario& cuerpo)
{
    // Taken by reference, so filling it changes the body that is about to be sent. It relies on
    // "serial" staying the first entry of campos in syncrelojes; putting another field in front
    // would test and overwrite that one instead.
    QString& serial = cuerpo.first().second; // the body starts with the serial
    if (serial.isEmpty()) {
        QString ip = textoValor(fila.value(QStringLiteral("IP")));
        const QVariant marca = fila.value(QStringLiteral("Marca"));
        if (Reloj::ConectaReloj(ip, marca)) {
            // SerialReloj is state of the clocks code, shared by all connections, so it is copied
            // before the clock is released. A stored serial skips the connection altogether.
            serial = Reloj::SerialReloj;
            Reloj::DesconectaReloj(1, marca);
        }
    }
    // Still empty after a failed connection or a clock that told nothing: the row is then passed
    // over unsent, and the step goes on with the next clock.
    return !serial.isEmpty();
}
} // namespace

// The key uses id and name, not the serial, so a clock already listed is not contacted for its
// serial. The service gets "estado" as a constant "1", since no column supplies it.
const Catalogo& syncrelojes()
{
    static const Catalogo m{.paso = "Relojes",
                            .listName = {},
                            .consulta = "select * from relojes  ORDER BY ID",
                            .clave = {columna("id"), columna("nombre")},
                            .funcion = "reloj.up",
                            .campos = {{"serial", columna("SERIALR")},
                                       {"sedeid", columna("EsaCdg")},
                                       {"codigo", columna("id")},
                                       {"nombre", columna("nombre")},
                                       {"opcion", columna("opcion")},
                                       {"puerto", columna("puerto")},
                                       {"borraauto", columna("borraauto")},
                                       {"velocidad", columna("velocidad")},
                                       {"ip", columna("IP")},
                                       {"puertored", columna("puertored")},
                                       {"usuarioid", columna("Usuario")},
                                       {"marca", columna("Marca")},
                                       {"estado", [](const BD::RowSet&) { return QStringLiteral("1"); }}},
                            .codigo = columna("id"),
                            .nombre = columna("nombre"),
                            .completa = conSerial};
    return m;
}

// With sinLista set, no key list is fetched and every user reached is sent in each run, so changes
// to passwords and permissions go out too. The step ends at a NULL USRCLV; an empty but non-NULL
// value does not end it.
const Catalogo& syncusuarios()
{
    // The password is decoded only into the request body; it never reaches a
    // caption or a log line.
    const Valor clave = [](const BD::RowSet& f) { return DirWin::DescifraTexto(textoValor(f.value("USRCLV"))); };
    static const Catalogo m{
        .paso = "Relojes",
        .listName = {},
        .consulta = "select CIACDG, USRCDG, USRCLV, USRNBR, TIPCDG, USRACT, USRESA, PERMISOS from USRTBL",
        .clave = {columna("USRCDG"), columna("USRNBR")},
        .funcion = "usuario.up",
        .campos = {{"codigo", columna("USRCDG")},
                   {"nombre", columna("USRNBR")},
                   {"tipousuarioid", columna("TIPCDG")},
                   {"estado", columna("USRACT")},
                   {"sedeid", columna("USRESA")},
                   {"permisos", columna("PERMISOS")},
                   {"clave", clave}},
        .codigo = columna("USRCDG"),
        .nombre = columna("USRNBR"),
        .sinLista = true,
        // A user without a stored password ends the step.
        .termina = [](const BD::RowSet& f) { return f.value("USRCLV").isNull(); }};
    return m;
}

void pasoUsuarios(Sync& sync)
{
    if (QUrl(urlNube()).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        sync.synclog(QStringLiteral("Usuarios no enviados: la nube no usa https"));
        return;
    }
    sync.synccatalogo(syncusuarios());
}

} // namespace cloud
