/*
 * Compares a file's mode with the widest one allowed for its group and removes the excess bits.
 */
#include "station/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "station/Prompts.h"

namespace station {

void keepFromOthers(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A file that is missing or cannot be examined is passed over silently.
    if (::stat(name.constData(), &st) != 0)
        return;
    const mode_t allowed = st.st_gid == ::getegid() ? 0640 : 0600;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & ~allowed) == 0)
        return;
    // Masking can only clear bits: 0644 becomes 0640 or 0600, while 0400 never gets this far.
    if (::chmod(name.constData(), mode & allowed) != 0)
        writeStderrLine(QStringLiteral("Base de datos: %1 guarda una clave y otros usuarios pueden leerlo; "
                                       "no es posible quitarles el permiso (%2)")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace station
