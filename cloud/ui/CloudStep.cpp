#include "cloud/ui/CloudStep.h"
#include <utility>
#include <QDebug>
#include "cloud/Ajustes.h"
#include "cloud/Sync.h"
#include "cloud/ui/SyncWindow.h"
#include "platform/http/HttpTransport.h"

namespace cloud::ui {

namespace {
struct Proceso {
    platform::HttpTransport transporte;
    SyncWindow ventana;
    Sync sync{transporte, &ventana};
    Proceso()
    {
        ventana.setSync(&sync);
        registraMiembros(sync);
    }
};

Proceso& proceso()
{
    // Lives for the whole process: the window's state carries from run to run.
    static Proceso* unico = new Proceso;
    return *unico;
}
} // namespace

Sync& syncDelProceso()
{
    return proceso().sync;
}

void runCloudStep()
{
    if (leeAjuste(QStringLiteral("SYNCNUBELECTOR"), QStringLiteral("1")) == QLatin1String("0"))
        return;
    if (!cloudAddressSet()) {
        // Said once per start: the journal is not to fill up with it cycle after cycle.
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning().noquote() << QStringLiteral(
                "Nube: no hay dirección de la nube configurada (URLNUBE en la sección CONFIGURACION de "
                "krvwin.ini); la sincronización con la nube se omite hasta que se configure");
        return;
    }
    proceso().ventana.exec();
}

} // namespace cloud::ui
