#include "platform/zk/ZkLink.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include "support/StopRequest.h"
#include "support/SystemError.h"

namespace zk {

namespace {

// How long a wait for the terminal goes before it looks at a stop request
// (support::keepWaiting, which also keeps the station's watchdog fed).
constexpr qint64 kStopCheckMs = 200;
// What a wait that a stop request ended says.
const char* const kStopped = "lectura interrumpida: la estación termina";
// Bytes taken from the socket at a time.
constexpr qsizetype kReadSize = 1 << 16;

QString systemError(int code)
{
    return support::systemErrorText(code);
}

bool toAddress(const QString& ip, int port, sockaddr_in& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    return inet_pton(AF_INET, ip.toLatin1().constData(), &addr.sin_addr) == 1;
}

class TcpLink final : public ZkLink {
public:
    explicit TcpLink(int fd) : ZkLink(fd) {}
    bool isDatagram() const override { return false; }

    std::optional<Packet> receive(int silenceMs, const QDeadlineTimer& until, bool lateBreaks) override
    {
        // Looked at for every packet, also one the stream holds already: a
        // flood would otherwise keep a wait going past its deadline or a stop.
        if (broken_ || !mayWait(until, lateBreaks))
            return std::nullopt;
        for (;;) {
            if (broken_)
                return std::nullopt;
            Packet packet;
            QString why;
            switch (cutter_.next(packet, &why)) {
            case FrameCutter::Result::Packet:
                return packet;
            case FrameCutter::Result::Broken:
                fail(QStringLiteral("trama inválida del terminal: ") + why);
                return std::nullopt;
            case FrameCutter::Result::NeedMore:
                break;
            }
            if (!waitReadable(silenceMs, until, lateBreaks))
                return std::nullopt;
            // Read into the stream itself: a download's chunks pass here whole.
            int code = 0;
            const ssize_t n = cutter_.appendRead(kReadSize, [&](char* into, qsizetype room) {
                const ssize_t got = ::recv(fd_, into, size_t(room), 0);
                code = errno;
                return got;
            });
            if (n == 0) {
                fail(QStringLiteral("el terminal cerró la conexión"));
                return std::nullopt;
            }
            if (n < 0) {
                if (code == EINTR || code == EAGAIN)
                    continue;
                fail(QStringLiteral("error de lectura: ") + systemError(code));
                return std::nullopt;
            }
        }
    }

protected:
    QByteArray wire(const Packet& packet) const override { return encodeFrame(packet); }

private:
    FrameCutter cutter_;
};

class UdpLink final : public ZkLink {
public:
    explicit UdpLink(int fd) : ZkLink(fd) {}
    bool isDatagram() const override { return true; }

    std::optional<Packet> receive(int silenceMs, const QDeadlineTimer& until, bool) override
    {
        for (;;) {
            if (broken_ || !waitReadable(silenceMs, until))
                return std::nullopt;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                fail(QStringLiteral("error de lectura: ") + systemError(errno));
                return std::nullopt;
            }
            // A damaged datagram is dropped like a lost one; the chunk is asked again.
            if (auto packet = decodePacket(QByteArrayView(buffer, n)))
                return packet;
        }
    }

protected:
    QByteArray wire(const Packet& packet) const override { return encodePacket(packet); }
};

} // namespace

ZkLink::~ZkLink()
{
    ::close(fd_);
}

void ZkLink::fail(const QString& why)
{
    broken_ = true;
    error_ = why;
}

bool ZkLink::send(const Packet& packet)
{
    const QByteArray bytes = wire(packet);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!broken_)
                fail(QStringLiteral("error de envío: ") + systemError(errno));
            broken_ = true;
            return false;
        }
        sent += n;
    }
    return true;
}

void ZkLink::late(const QString& why, bool lateBreaks)
{
    // A TCP stream is lost once an answer is late: the rest of it would be
    // misread. A datagram link stays usable for a repeated request.
    if (!isDatagram() && lateBreaks)
        broken_ = true;
    error_ = why;
}

bool ZkLink::mayWait(const QDeadlineTimer& until, bool lateBreaks)
{
    if (!support::keepWaiting()) {
        fail(QString::fromUtf8(kStopped));
        return false;
    }
    if (deadline_.hasExpired()) {
        fail(QStringLiteral("se agotó el tiempo de la lectura"));
        return false;
    }
    if (until.hasExpired()) {
        late(QStringLiteral("el terminal no completó su respuesta a tiempo"), lateBreaks);
        return false;
    }
    return true;
}

bool ZkLink::waitReadable(int silenceMs, const QDeadlineTimer& until, bool lateBreaks)
{
    pollfd p{fd_, POLLIN, 0};
    const QDeadlineTimer silence(silenceMs);
    for (;;) {
        // Waited in slices, so that a stop request of the station ends a wait
        // for a terminal that has gone quiet.
        if (!mayWait(until, lateBreaks))
            return false;
        qint64 slice = kStopCheckMs;
        for (const QDeadlineTimer* bound : {&silence, &until, static_cast<const QDeadlineTimer*>(&deadline_)})
            if (!bound->isForever())
                slice = qMin(slice, bound->remainingTime());
        const int r = ::poll(&p, 1, int(slice));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR) {
            fail(QStringLiteral("error de espera: ") + systemError(errno));
            return false;
        }
        if (r == 0 && silence.hasExpired()) {
            late(QStringLiteral("el terminal no respondió en %1 ms").arg(silenceMs), lateBreaks);
            return false;
        }
    }
}

std::unique_ptr<ZkLink> ZkLink::openTcp(const QString& ip, int port, int connectMs, Opened& outcome, QString& error)
{
    outcome = Opened::Failed;
    sockaddr_in addr;
    if (!toAddress(ip, port, addr)) {
        error = QStringLiteral("dirección IP no válida: ") + ip;
        return nullptr;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = systemError(errno);
        return nullptr;
    }
    int code = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        code = errno;
        if (code == EINPROGRESS) {
            // In slices, as every wait for a terminal.
            pollfd p{fd, POLLOUT, 0};
            const QDeadlineTimer until(connectMs);
            int r;
            do {
                if (!support::keepWaiting()) {
                    ::close(fd);
                    error = QString::fromUtf8(kStopped);
                    return nullptr;
                }
                r = ::poll(&p, 1, int(qMin(until.remainingTime(), kStopCheckMs)));
            } while ((r < 0 && errno == EINTR) || (r == 0 && !until.hasExpired()));
            socklen_t len = sizeof code;
            if (r == 0)
                code = ETIMEDOUT;
            else if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len) < 0)
                code = errno;
        }
    }
    if (code) {
        ::close(fd);
        outcome = code == ECONNREFUSED ? Opened::Refused : Opened::Failed;
        error = QStringLiteral("no se pudo conectar a %1:%2: %3").arg(ip).arg(port).arg(systemError(code));
        return nullptr;
    }
    // Requests are small and the next one often goes out before the terminal
    // has acknowledged the last: held back by Nagle, it would wait for the
    // terminal's delayed acknowledgement (tens of milliseconds) each time.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    outcome = Opened::Ok;
    return std::unique_ptr<ZkLink>(new TcpLink(fd));
}

std::unique_ptr<ZkLink> ZkLink::openUdp(const QString& ip, int port, QString& error)
{
    sockaddr_in addr;
    if (!toAddress(ip, port, addr)) {
        error = QStringLiteral("dirección IP no válida: ") + ip;
        return nullptr;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        error = systemError(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ZkLink>(new UdpLink(fd));
}

} // namespace zk
