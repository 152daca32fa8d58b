/*
 * Opens a session with the service, asks it to process the uploads and closes the session.
 * synclogin calls the transport directly, because cloudrequest does nothing until conectado is
 * set, while the other two methods go through cloudrequest. The page text of a good login becomes
 * sesion, which later requests carry in their URL.
 */
#include <QUrl>
#include "cloud/Ajustes.h"
#include "cloud/PalabrasFallo.h"
#include "cloud/Sync.h"
#include "cloud/Tiempo.h"
#include "cloud/Transport.h"

namespace cloud {

bool Sync::synclogin(const QString& nitv, const QString& serialv)
{
    nit = nitv;
    serial = serialv;
    const QByteArray url = QUrl(urlNube()).toEncoded() + "login.php?nit=" + codifica(nit)
                           + "&serial=" + codifica(serial) + "&tt=" + codifica(textoT()) + "&usuario=";
    const Pagina respuesta = transport_.envia(QUrl::fromEncoded(url), {}, {}, esperaNubeMs());
    // Stored before the check so that avisaFallo can mask it in its message; a failed login clears
    // it below.
    sesion = respuesta.texto;

    // Unlike the requests inside a session, the login ignores case.
    if (respuesta.completa && !tienePalabraDeFallo(sesion.toLower())) {
        conectado = true;
        label(QStringLiteral("Conectado a Kronvia Cloud"));
        pagina(QStringLiteral("-1"));
        return true;
    }
    avisaFallo(QStringLiteral("login"), 0, respuesta);
    synclog(QStringLiteral("Error en LogIn: ") + respuesta.texto);
    sesion.clear();
    conectado = false;
    nit.clear();
    serial.clear();
    return false;
}

QString Sync::cloudprocess()
{
    paso = QStringLiteral("Procesar");
    showprogress(1, 1, 1);
    return cloudrequest(QStringLiteral("procesar"));
}

QString Sync::cloudlogout()
{
    paso = QStringLiteral("Cerrar Sesion");
    showprogress(1, 1, 1);
    const QString respuesta = cloudrequest(QStringLiteral("KillSession"));
    // The session ends on this side whatever the reply was.
    conectado = false;
    sesion.clear();
    return respuesta;
}

} // namespace cloud
