/*
 * Probes IPv4 addresses with ICMP echoes and gives one status for each. The addresses are cut into
 * rounds; a round opens one socket, sends its echoes, then collects the replies under a single
 * deadline, with each pending echo carrying the index of its result. The single-address probe is a
 * list of one. The refusal text comes from walking the same steps (address, socket, send) and
 * stopping at the first that fails.
 */
#include "platform/icmp/HacePing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include <QFile>
#include <QRandomGenerator>

#include "platform/icmp/EchoPacket.h"
#include "support/SystemError.h"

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
        // Kept at once, because the second socket call may overwrite errno, and echoRefusal needs
        // both reasons.
        datagramErrno_ = errno;
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            rawErrno_ = errno;
            return;
        }
        // In the filter a set bit blocks its type. Echo reply is type 0, so the mask is 0xFFFFFFFE
        // and only that type gets through.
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
    // The destructor closes the descriptor, so a copy would close it twice, perhaps after the
    // number had been given to another file.
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Raw sockets see the IP header and every host's echo replies; datagram
    // ping sockets get only the replies the kernel matched to their own id.
    bool isRaw() const { return raw_; }
    int fd() const { return fd_; }
    // Why each kind of socket could not be had (0: not tried or opened).
    int datagramErrno() const { return datagramErrno_; }
    int rawErrno() const { return rawErrno_; }

private:
    int fd_ = -1;
    bool raw_ = false;
    int datagramErrno_ = 0;
    int rawErrno_ = 0;
};

// The range of groups the kernel lets open unprivileged ping sockets, as
// the sysctl shows it ("1 0" admits none).
QString pingGroupRange()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).simplified();
}

std::uint16_t nextSequence()
{
    // Shared by all callers in the process, hence atomic. It begins at 1 and wraps from 65535 to
    // 0.
    static std::atomic<std::uint16_t> sequence{0};
    return ++sequence;
}

// An echo sent and not yet answered; `at` is its address's place in the round.
struct Pending {
    qsizetype at;
    in_addr target;
    icmp::Echo echo;
};

bool send(const IcmpSocket& socket, const in_addr& target, const icmp::Echo& echo)
{
    const QByteArray request = icmp::requestMessage(echo);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    return ::sendto(socket.fd(), request.constData(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to)
           == request.size();
}

// Waits until every pending echo has its reply or the time-out has run out;
// each reply marks its address answered.
void awaitReplies(const IcmpSocket& socket, std::vector<Pending>& pending, QList<int>& results)
{
    using Clock = std::chrono::steady_clock;
    // Set once for the whole round: replies that arrive do not extend it.
    const auto deadline = Clock::now() + timeout;
    char buffer[1500];
    while (!pending.empty()) {
        // Rounded up, so that 0.4 ms left still polls for 1 ms; rounding down would give 0 and end
        // the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd p{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return;
        // A signal or an expired poll goes back to the top, where the time left is worked out
        // anew.
        if (ready <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // poll may report a datagram that the kernel then discards; without MSG_DONTWAIT the read
        // could block past the deadline.
        const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        QByteArrayView message(buffer, n);
        if (socket.isRaw())
            message = icmp::ipPayload(message);
        // The sender must match as well as the echo, so a reply from another host leaves the entry
        // pending.
        const auto reply = std::find_if(pending.begin(), pending.end(), [&](const Pending& echo) {
            return echo.target.s_addr == from.sin_addr.s_addr && icmp::isReplyTo(message, echo.echo, socket.isRaw());
        });
        if (reply == pending.end())
            continue;
        results[reply->at] = answered;
        // Erasing the entry lets the loop end as soon as the last reply is in. It invalidates
        // `reply`, so the result is stored first.
        pending.erase(reply);
    }
}

// One round: an echo to each address, then one wait for all the replies.
QList<int> probeRound(const QStringList& ips)
{
    // A result starts at -1, becomes 11010 once its echo is sent and 0 once it is answered. For a
    // valid address that answers, a host name and a valid silent address, the list ends as 0, -1,
    // 11010.
    QList<int> results(ips.size(), notSent);
    const IcmpSocket socket;
    if (!socket.isOpen())
        return results;
    // One random id from 0 to 65535 for the round; on a raw socket, which also sees replies meant
    // for other processes, it helps tell ours apart.
    const std::uint16_t id = std::uint16_t(QRandomGenerator::global()->bounded(1 << 16));
    std::vector<Pending> pending;
    for (qsizetype at = 0; at < ips.size(); ++at) {
        const std::optional<in_addr> target = strictAddress(ips[at]);
        if (!target)
            continue;
        const icmp::Echo echo{id, nextSequence(), QByteArrayLiteral("hello")};
        if (!send(socket, *target, echo))
            continue;
        results[at] = timedOut;
        pending.push_back({at, *target, echo});
    }
    awaitReplies(socket, pending, results);
    return results;
}

} // namespace

QString echoRefusal(const QString& ip)
{
    const std::optional<in_addr> target = strictAddress(ip);
    if (!target)
        return QStringLiteral("%1 no es una dirección IPv4 de un equipo (cuatro números separados por puntos)").arg(ip);
    const IcmpSocket socket;
    if (!socket.isOpen()) {
        // Lack of permission is blamed only when both kinds of socket were refused for it;
        // otherwise the text gives the datagram socket's error.
        const bool denied = (socket.datagramErrno() == EACCES || socket.datagramErrno() == EPERM)
                            && (socket.rawErrno() == EPERM || socket.rawErrno() == EACCES);
        if (!denied)
            return QStringLiteral("no se puede abrir un socket ICMP: ")
                   + support::systemErrorText(socket.datagramErrno());
        const QString gid = QString::number(::getegid());
        // The two-argument arg() fills every %1 and %2 in one pass, so nothing in the inserted
        // texts is taken for a placeholder.
        return QStringLiteral("no se puede enviar el eco: el grupo %1 de este proceso no está en "
                              "net.ipv4.ping_group_range (\"%2\") y el proceso no tiene CAP_NET_RAW. El servicio "
                              "la recibe de su unidad (AmbientCapabilities=CAP_NET_RAW); fuera de él, "
                              "sysctl -w net.ipv4.ping_group_range=\"%1 %1\" admite el grupo")
            .arg(gid, pingGroupRange());
    }
    // A fixed id serves here, since no reply is read: only whether the send is accepted matters.
    const icmp::Echo echo{1, nextSequence(), QByteArrayLiteral("hello")};
    if (!send(socket, *target, echo))
        return QStringLiteral("el sistema no deja enviar el eco: ") + support::systemErrorText(errno);
    return {};
}

int HacePing(const QString& ip)
{
    return HacePingGrupo({ip}).front();
}

QList<int> HacePingGrupo(const QStringList& ips)
{
    QList<int> results;
    // With 130 addresses the rounds take 64, 64 and 2, as mid() stops at the end of the list; if
    // all stay silent that is about three seconds. An empty list opens no socket.
    for (qsizetype from = 0; from < ips.size(); from += kEchoesAtOnce)
        results += probeRound(ips.mid(from, kEchoesAtOnce));
    return results;
}

} // namespace platform
