/*
 * Turns an errno value into Spanish text through one switch; a code without a case falls to the C
 * library's description, with the number in front.
 */
#include "support/SystemError.h"

#include <cerrno>
#include <cstring>

namespace support {

QString systemErrorText(int code)
{
    switch (code) {
    case ECONNREFUSED:
        return QStringLiteral("conexión rechazada");
    case ECONNRESET:
        return QStringLiteral("el otro extremo cortó la conexión");
    case EPIPE:
        return QStringLiteral("la conexión ya estaba cerrada");
    case ETIMEDOUT:
        return QStringLiteral("se agotó el tiempo de espera");
    case EHOSTUNREACH:
        return QStringLiteral("no hay ruta hasta el equipo");
    case ENETUNREACH:
        return QStringLiteral("no hay ruta hasta la red");
    case ENETDOWN:
        return QStringLiteral("la red está caída");
    case EADDRNOTAVAIL:
        return QStringLiteral("la dirección no está disponible en este equipo");
    case EAFNOSUPPORT:
        return QStringLiteral("tipo de dirección no permitido");
    // Both codes give the same text, so the text alone does not tell which one came.
    case EACCES:
    case EPERM:
        return QStringLiteral("permiso denegado");
    case ENOENT:
        return QStringLiteral("no existe");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR:
        return QStringLiteral("es una carpeta");
    case EROFS:
        return QStringLiteral("sistema de archivos de solo lectura");
    case ENOSPC:
        return QStringLiteral("no queda espacio en el disco");
    case EDQUOT:
        return QStringLiteral("cuota de disco agotada");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("demasiados archivos abiertos");
    case EIO:
        return QStringLiteral("error de entrada/salida del dispositivo");
    default:
        // The number is filled in first and holds no percent sign, so the second arg can only
        // replace %2. strerror may reuse its buffer on a later call, so its text becomes a QString
        // at once; it comes in the locale's encoding, hence fromLocal8Bit.
        return QStringLiteral("error del sistema %1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
    }
}

} // namespace support
