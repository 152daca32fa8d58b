/*
 * Reads and writes the cloud settings through one INI file, with path and section fixed here so
 * that callers name just the key. urlNube and esperaNubeMs replace a missing or empty value with a
 * built-in one.
 */
#include "cloud/Ajustes.h"
#include "support/DirWin.h"

namespace cloud {

namespace {
const char kUrlNube[] = "https://nube.kronvia.example/";

QString archivo()
{
    return DirWin::DirPrograma() + "/krvwin.ini";
}
} // namespace

QString leeAjuste(const QString& clave, const QString& porDefecto)
{
    return DirWin::LeeINI(archivo(), "CONFIGURACION", clave, porDefecto);
}

void escribeAjuste(const QString& clave, const QString& valor)
{
    DirWin::EscribeINI(archivo(), "CONFIGURACION", clave, valor);
}

bool cloudAddressSet()
{
    const QString url = leeAjuste("URLNUBE", QString());
    return !url.isEmpty() && url != QLatin1String(kUrlNube);
}

QString urlNube()
{
    QString url = leeAjuste("URLNUBE", kUrlNube);
    if (url.isEmpty())
        url = kUrlNube;
    // Every request is formed by appending to the base, which ends in "/".
    if (!url.endsWith('/'))
        url += '/';
    return url;
}

int esperaNubeMs()
{
    bool ok = false;
    const double segundos = leeAjuste("ESPERANUBE", "60").toDouble(&ok);
    return ok && segundos > 0 ? int(segundos * 1000) : 60000;
}

} // namespace cloud
