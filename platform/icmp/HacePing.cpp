#include "platform/icmp/HacePing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include <QRandomGenerator>

#include "platform/icmp/EchoPacket.h"

namespace platform {
namespace {

constexpr int notSent = -1;
constexpr int answered = 0;
constexpr int timedOut = 11010;
constexpr std::chrono::milliseconds timeout(1000);

std::optional<in_addr> strictAddress(const QString& ip)
{
    const QByteArray text = ip.toLatin1();
    in_addr address{};
    if (text.size() != ip.size() || text.contains('\0') || inet_pton(AF_INET, text.constData(), &address) != 1)
        return std::nullopt;
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_BROADCAST))
        return std::nullopt;
    return address;
}

class IcmpSocket {
public:
    IcmpSocket()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0)
            return;
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0)
            return;
        raw_ = true;
        // Everything but echo replies is of no interest to a raw socket here.
        icmp_filter filter{~(1U << ICMP_ECHOREPLY)};
        ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    ~IcmpSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Raw sockets see the IP header and every host's echo replies; datagram
    // ping sockets get only the replies the kernel matched to their own id.
    bool isRaw() const { return raw_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool raw_ = false;
};

std::uint16_t nextSequence()
{
    static std::atomic<std::uint16_t> sequence{0};
    return ++sequence;
}

// Waits for the reply to `echo` from `target` until the deadline.
bool awaitReply(const IcmpSocket& socket, const in_addr& target, const icmp::Echo& echo)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    char buffer[1500];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 || from.sin_addr.s_addr != target.s_addr)
            continue;
        QByteArrayView message(buffer, n);
        if (socket.isRaw())
            message = icmp::ipPayload(message);
        if (icmp::isReplyTo(message, echo, socket.isRaw()))
            return true;
    }
}

} // namespace

int HacePing(const QString& ip)
{
    const std::optional<in_addr> target = strictAddress(ip);
    if (!target)
        return notSent;
    const IcmpSocket socket;
    if (!socket.isOpen())
        return notSent;

    const icmp::Echo echo{std::uint16_t(QRandomGenerator::global()->bounded(1 << 16)), nextSequence(),
                          QByteArrayLiteral("hello")};
    const QByteArray request = icmp::requestMessage(echo);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = *target;
    if (::sendto(socket.fd(), request.constData(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) != request.size())
        return notSent;
    return awaitReply(socket, *target, echo) ? answered : timedOut;
}

} // namespace platform
