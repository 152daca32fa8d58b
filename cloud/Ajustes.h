#pragma once
#include <QString>

namespace cloud {

// The cloud settings of krvwin.ini (program directory), section CONFIGURACION.
QString leeAjuste(const QString& clave, const QString& porDefecto);
void escribeAjuste(const QString& clave, const QString& valor);

// Base address of the service, ending in "/": URLNUBE, or the built-in one.
QString urlNube();
// False while URLNUBE is missing, empty or the built-in address, which
// stands in for the company's own and reaches no service.
bool cloudAddressSet();
// Time-out of one request in milliseconds: ESPERANUBE seconds, default 60.
int esperaNubeMs();

} // namespace cloud
