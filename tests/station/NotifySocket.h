#pragma once
// A service manager's notify socket of the test's own: a unix datagram
// socket in a temporary directory, named by NOTIFY_SOCKET.
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace stationtest {

class NotifySocket {
public:
    NotifySocket()
    {
        path_ = dir_.path() + QStringLiteral("/notify");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = path_.toUtf8();
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    QString path() const { return path_; }
    // The next message, or nothing within `ms`.
    QByteArray next(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    bool ok_ = false;
};

} // namespace stationtest
