/*
 * Claims an installation by binding a socket to a name derived from its directory. The bind itself
 * is the test, as nothing listens or connects; the claim lasts while the object keeps the
 * descriptor open.
 */
#include "station/InstanceLock.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace station {

namespace {
// One installation whatever the spelling: a trailing "/", "..", a symlink.
QString identity(const QString& systemDir)
{
    // Empty for a path that does not exist; the cleaned absolute path then serves.
    const QString real = QFileInfo(systemDir).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(systemDir).absoluteFilePath()) : real;
}
} // namespace

InstanceLock::InstanceLock(const QString& systemDir)
{
    const QByteArray key =
        QCryptographicHash::hash(identity(systemDir).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // 23 characters plus 16 hex digits make 39 bytes, which fit in sun_path.
    const QByteArray name = "kronvia-lector-relojes-" + key;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace, no file on disk.
    std::memcpy(addr.sun_path + 1, name.constData(), name.size());
    // The exact length matters: trailing NULs would count as part of an abstract name.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace station
