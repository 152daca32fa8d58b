/*
 * Plays the terminal in a single loop: run polls the UDP socket together with either the connected
 * TCP client or, when there is none, the listener, so TCP clients are served one at a time. TCP
 * bytes are cut into packets by cutter_, while a datagram is decoded as one packet, and both kinds
 * go to handle. reply and sendBytes put answers on the peer's transport. Flags on the peer, such
 * as stalled, trickling and closing, steer what the loop does next. listen opens the sockets that
 * run polls, so it has to succeed first.
 */
#include "tools/zksim/SimServer.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDateTime>
#include <QThread>
#include "platform/zk/ZkRecords.h"
#include "tools/zksim/SimFaults.h"
#include "tools/zksim/SimNote.h"

using namespace zk;

namespace {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// options is moved from, so the other initialisers read options_. Members are initialised in
// declaration order, so options_ must be declared ahead of them.
SimServer::SimServer(SimOptions options, const SimLog& log)
    : options_(std::move(options)), dataset_(log.dataset(options_.recordSize)), users_(log.users(options_.recordSize)),
      count_(int(log.punches.size())), userCount_(log.userCount()), clockOffset_(options_.clockOffset),
      flood_(options_.flood)
{
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process. The setting is process-wide.
    std::signal(SIGPIPE, SIG_IGN);
    udpPeer_.tcp = false;
    const int at = options_.corruptTime;
    if (at >= 0 && at < count_) {
        const SimPunch& p = log.punches[at];
        QByteArray t;
        appendU32(t, encodeTime({p.date.year(), 2, 31, p.time.hour(), p.time.minute(), p.time.second()}));
        // The time sits at byte 27 of the wide records and byte 4 of the 16- and 8-byte ones. For
        // punch 2 of 40 bytes that is 4 + 80 + 27 = 111.
        dataset_.replace(4 + qint64(at) * options_.recordSize + (options_.recordSize >= 40 ? 27 : 4), 4, t);
    }
    // Runs last, so garbage also covers the altered time when both options reach the same record.
    spoilDataset(options_, dataset_);
}

SimServer::~SimServer()
{
    dropTcpClient();
    if (listener_ >= 0)
        ::close(listener_);
    if (udp_ >= 0)
        ::close(udp_);
}

bool SimServer::listen(QString& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(options_.port));
    if (inet_pton(AF_INET, options_.address.toLatin1().constData(), &addr.sin_addr) != 1) {
        error = QStringLiteral("bad address %1").arg(options_.address);
        return false;
    }
    const auto bindTo = [&](int type) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        // Restarts must not wait for old TCP connections to time out; UDP gets
        // no such option, so that a second simulator cannot share the address.
        const int on = 1;
        if (type == SOCK_STREAM)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0
            || (type == SOCK_STREAM && ::listen(fd, 8) < 0)) {
            // The message is built before close, which could change errno.
            error = QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options_.address)
                        .arg(options_.port)
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    };
    if ((udp_ = bindTo(SOCK_DGRAM)) < 0)
        return false;
    if (!options_.udpOnly && (listener_ = bindTo(SOCK_STREAM)) < 0)
        return false;
    return true;
}

void SimServer::run()
{
    for (;;) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {udp_, POLLIN, 0};
        // Remembers which descriptor fds[1] holds, so its event is handled as client input or as a
        // new connection. While a client is served, others wait in the listener's backlog.
        const bool serving = tcpPeer_.fd >= 0;
        if (serving)
            fds[n++] = {tcpPeer_.fd, POLLIN, 0};
        else if (listener_ >= 0)
            fds[n++] = {listener_, POLLIN, 0};
        const int r = ::poll(fds, nfds_t(n), unaskedDueInMs());
        // An interrupted poll falls through: revents were set to 0 above, so it passes for a round
        // without input.
        if (r < 0 && errno != EINTR) {
            note(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            QThread::msleep(100);
            continue;
        }
        if (fds[0].revents & POLLIN)
            serveUdpInput();
        // Any event counts, not just POLLIN: a hang-up or error has to reach recv, or poll would
        // keep returning at once.
        if (n > 1 && fds[1].revents) {
            if (serving) {
                serveTcpInput();
            } else if (const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) {
                // Answers go out as written: delayed acknowledgements of the
                // client would otherwise hold back the tail of every chunk.
                // Terminals' own stacks often do not, which --no-nodelay shows.
                const int on = 1;
                if (options_.noDelay)
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                tcpPeer_ = Peer{};
                tcpPeer_.fd = fd;
                // A fresh cutter keeps half a frame from the previous client out of this one's
                // stream.
                cutter_ = FrameCutter(false);
                lastInput_ = nowSeconds();
            } else if (errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or similar: wait instead of spinning on the listener.
                note(QStringLiteral("accept: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                QThread::msleep(100);
            }
        }
        sendUnasked();
        // Sending does not renew lastInput_. The comparison is strict on whole seconds: with
        // idleSeconds 60 the client goes at 61.
        if (tcpPeer_.fd >= 0 && nowSeconds() - lastInput_ > options_.idleSeconds)
            dropTcpClient();
    }
}

// The poll timeout: 1 ms keeps a flood going, and the usual 1000 ms makes the idle check run about
// once a second even without traffic.
int SimServer::unaskedDueInMs() const
{
    if (tcpPeer_.flooding)
        return 1;
    return tcpPeer_.trickling ? trickle_.dueInMs(1000) : 1000;
}

void SimServer::sendUnasked()
{
    if (tcpPeer_.flooding)
        sendBytes(tcpPeer_, flood_.burst(tcpPeer_.session, tcpPeer_.lastReply));
    // Comes after the burst because a failed send only sets closing; the client is then dropped in
    // the same pass.
    if ((tcpPeer_.trickling && !trickle_.sendDue(tcpPeer_.fd)) || tcpPeer_.closing)
        dropTcpClient();
}

void SimServer::dropTcpClient()
{
    if (tcpPeer_.fd >= 0)
        ::close(tcpPeer_.fd);
    tcpPeer_ = Peer{};
    // Bytes still queued belong to the client just closed and must not reach the next one.
    trickle_.reset();
}

void SimServer::serveTcpInput()
{
    char buffer[65536];
    const ssize_t n = ::recv(tcpPeer_.fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // Zero means the client closed its side; an interrupted or empty read leaves the
        // connection up.
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            dropTcpClient();
        return;
    }
    lastInput_ = nowSeconds();
    // A stalled client's bytes are read and thrown away, after lastInput_ was renewed, so it is
    // not idle as long as it keeps sending.
    if (tcpPeer_.stalled)
        return;
    cutter_.append(QByteArrayView(buffer, n));
    Packet packet;
    QString why;
    // One read may hold several frames or part of one; the remainder stays in cutter_ for the next
    // read.
    for (;;) {
        const FrameCutter::Result result = cutter_.next(packet, &why);
        if (result == FrameCutter::Result::NeedMore)
            break;
        if (result == FrameCutter::Result::Broken) {
            note(QStringLiteral("dropping client: %1").arg(why));
            dropTcpClient();
            return;
        }
        handle(tcpPeer_, packet);
        if (tcpPeer_.closing) {
            dropTcpClient();
            return;
        }
        // Acts once: frames already buffered behind the current one are discarded, and input is
        // read normally from the next recv.
        if (dropInput_) {
            dropInput_ = false;
            cutter_ = FrameCutter(false);
            return;
        }
        if (tcpPeer_.stalled)
            return;
    }
}

void SimServer::serveUdpInput()
{
    char buffer[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return;
    const std::optional<Packet> packet = decodePacket(QByteArrayView(buffer, n), nullptr, false);
    if (!packet)
        return;
    // One UDP peer is kept. A CONNECT, or a packet from another address or port, starts it afresh,
    // which also clears stalled; two clients taking turns would each reset the other's state.
    if (packet->command == CmdConnect || from.sin_port != udpPeer_.to.sin_port
        || from.sin_addr.s_addr != udpPeer_.to.sin_addr.s_addr) {
        udpPeer_ = Peer{};
        udpPeer_.tcp = false;
        udpPeer_.to = from;
    }
    if (!udpPeer_.stalled)
        handle(udpPeer_, *packet);
}

void SimServer::sendBytes(Peer& peer, const QByteArray& bytes)
{
    // Queued bytes leave later through sendUnasked, so slowMs does not delay them here.
    if (peer.trickling) {
        trickle_.queue(bytes);
        return;
    }
    if (options_.slowMs > 0)
        QThread::msleep(ulong(options_.slowMs));
    if (peer.tcp) {
        qsizetype sent = 0;
        // send may accept only part of the bytes, so the loop carries on from where it stopped.
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Only marks the peer, since callers are still using it; serveTcpInput or
                // sendUnasked closes it afterwards.
                peer.closing = true;
                return;
            }
            sent += n;
        }
    } else {
        ::sendto(udp_, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&peer.to),
                 sizeof peer.to);
    }
}

// Takes the session from the peer at this moment, so a new session number must be stored there
// before the reply that announces it.
void SimServer::reply(Peer& peer, uint16_t code, uint16_t replyNo, const QByteArray& data)
{
    const Packet p{code, peer.session, replyNo, data};
    sendBytes(peer, peer.tcp ? encodeFrame(p) : encodePacket(p));
}
