#pragma once
// A network namespace of the test process alone, which the stations and
// simulators it starts share: loopback up with 127.0.0.1 as its only address,
// so that another loopback address answers echoes and connections only once
// the test has added it. Nothing outlives the test. Loopback can also be
// taken down: every packet on it is then dropped without a word, as on a cut
// link or behind a firewall that drops them, and connections already open
// wait for answers that never come.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QString>

namespace e2e {

class OwnNetwork {
public:
    OwnNetwork()
    {
        if (::unshare(CLONE_NEWNET) != 0) {
            whyNot_ = QStringLiteral("no network namespace of our own: ")
                      + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
        bool ok = fd_ >= 0 && ::ioctl(fd_, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        // Coming up, loopback takes 127.0.0.1/8; narrowed to /32 it holds no other address.
        ok = ok && ::ioctl(fd_, SIOCSIFFLAGS, &request) == 0 && set("lo", SIOCSIFNETMASK, "255.255.255.255");
        if (!ok)
            whyNot_ = QStringLiteral("loopback not set up: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~OwnNetwork()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    QString whyNot() const { return whyNot_; }
    // Puts `address` on loopback: from now on it answers.
    bool add(const QString& address)
    {
        const QByteArray name = "lo:" + QByteArray::number(++added_);
        return set(name.constData(), SIOCSIFADDR, address.toLatin1().constData())
               && set(name.constData(), SIOCSIFNETMASK, "255.255.255.255");
    }

    // Drops every packet from now on, or lets them through again (the
    // addresses stay).
    bool cut() { return setUp(false); }
    bool restore() { return setUp(true); }

private:
    bool setUp(bool up)
    {
        ifreq request{};
        std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
        if (fd_ < 0 || ::ioctl(fd_, SIOCGIFFLAGS, &request) != 0)
            return false;
        if (up)
            request.ifr_flags |= IFF_UP;
        else
            request.ifr_flags &= ~IFF_UP;
        return ::ioctl(fd_, SIOCSIFFLAGS, &request) == 0;
    }
    bool set(const char* interface, unsigned long what, const char* address)
    {
        ifreq request{};
        std::snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
        auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
        in->sin_family = AF_INET;
        return ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(fd_, what, &request) == 0;
    }

    int fd_ = -1;
    int added_ = 0;
    QString whyNot_;
};

} // namespace e2e
