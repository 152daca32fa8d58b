#include "tools/zksim/SimServer.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include "platform/zk/ZkCommKey.h"
#include "platform/zk/ZkRecords.h"
#include "support/Clock.h"
#include "tools/zksim/SimFaults.h"

using namespace zk;

namespace {

constexpr qint64 kTcpPiece = 65472;  // keeps every frame below 64 KiB for 16-bit readers
constexpr qint64 kUdpPiece = 1024;

void note(const QString& text)
{
    std::fprintf(stderr, "zksim: %s\n", qPrintable(text));
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

SimServer::SimServer(SimOptions options, const SimLog& log)
    : options_(std::move(options)), dataset_(log.dataset(options_.recordSize)),
      users_(log.users(options_.recordSize)), count_(int(log.punches.size())), userCount_(log.userCount()),
      clockOffset_(options_.clockOffset), flood_(options_.flood)
{
    std::signal(SIGPIPE, SIG_IGN);
    udpPeer_.tcp = false;
    const int at = options_.corruptTime;
    if (at >= 0 && at < count_) {
        const SimPunch& p = log.punches[at];
        QByteArray t;
        appendU32(t, encodeTime({p.date.year(), 2, 31, p.time.hour(), p.time.minute(), p.time.second()}));
        dataset_.replace(4 + qint64(at) * options_.recordSize + (options_.recordSize >= 40 ? 27 : 4), 4, t);
    }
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
            error = QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options_.address).arg(options_.port).arg(QString::fromLocal8Bit(std::strerror(errno)));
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
        const bool serving = tcpPeer_.fd >= 0;
        if (serving)
            fds[n++] = {tcpPeer_.fd, POLLIN, 0};
        else if (listener_ >= 0)
            fds[n++] = {listener_, POLLIN, 0};
        const int r = ::poll(fds, nfds_t(n), unaskedDueInMs());
        if (r < 0 && errno != EINTR) {
            note(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            QThread::msleep(100);
            continue;
        }
        if (fds[0].revents & POLLIN)
            serveUdpInput();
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
                cutter_ = FrameCutter(false);
                lastInput_ = nowSeconds();
            } else if (errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or similar: wait instead of spinning on the listener.
                note(QStringLiteral("accept: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                QThread::msleep(100);
            }
        }
        sendUnasked();
        if (tcpPeer_.fd >= 0 && nowSeconds() - lastInput_ > options_.idleSeconds)
            dropTcpClient();
    }
}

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
    if ((tcpPeer_.trickling && !trickle_.sendDue(tcpPeer_.fd)) || tcpPeer_.closing)
        dropTcpClient();
}

void SimServer::dropTcpClient()
{
    if (tcpPeer_.fd >= 0)
        ::close(tcpPeer_.fd);
    tcpPeer_ = Peer{};
    trickle_.reset();
}

void SimServer::serveTcpInput()
{
    char buffer[65536];
    const ssize_t n = ::recv(tcpPeer_.fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            dropTcpClient();
        return;
    }
    lastInput_ = nowSeconds();
    if (tcpPeer_.stalled)
        return;
    cutter_.append(QByteArrayView(buffer, n));
    Packet packet;
    QString why;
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
    if (peer.trickling) {
        trickle_.queue(bytes);
        return;
    }
    if (options_.slowMs > 0)
        QThread::msleep(ulong(options_.slowMs));
    if (peer.tcp) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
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

void SimServer::reply(Peer& peer, uint16_t code, uint16_t replyNo, const QByteArray& data)
{
    const Packet p{code, peer.session, replyNo, data};
    sendBytes(peer, peer.tcp ? encodeFrame(p) : encodePacket(p));
}

void SimServer::sendData(Peer& peer, uint16_t replyNo, const QByteArray& bytes)
{
    const qint64 piece = peer.tcp ? kTcpPiece : kUdpPiece;
    for (qint64 at = 0; at < bytes.size() && !peer.closing; at += piece) {
        if (!peer.tcp && ++dataDatagrams_ == options_.loseDatagram) {
            note(QStringLiteral("fault: datagram %1 lost").arg(dataDatagrams_));
            continue;
        }
        reply(peer, CmdData, replyNo, bytes.mid(at, piece));
    }
}

QByteArray SimServer::option(const QByteArray& name) const
{
    static const QList<QPair<QByteArray, QByteArray>> fixed = {
        {"~DeviceName", "ZKSIM"}, {"~Platform", "ZEM560_TFT"}, {"~OS", "1"},     {"~ExtendFmt", "0"},
        {"WorkCode", "1"},        {"~ZKFPVersion", "10"},     {"~SSR", "1"},    {"~PIN2Width", "24"},
        {"~OEMVendor", "ZKSIM"},  {"~ProductTime", "2020-01-01 00:00:00"},     {"MAC", "00:17:61:00:00:01"},
    };
    if (name == "~SerialNumber")
        return options_.serial.toLatin1();
    if (name == "IPAddress")
        return options_.address.toLatin1();
    for (const auto& [key, value] : fixed)
        if (key == name)
            return value;
    return {};
}

QByteArray SimServer::freeSizes() const
{
    // 23 counters of 4 bytes: in use at 16 (users) and 32 (punches), capacities
    // at 56/60/64 and what remains at 68/72/76 (fingerprints, users, punches).
    int32_t fields[23] = {};
    fields[4] = userCount_;
    fields[8] = count_ + options_.miscount;
    fields[14] = fields[15] = 10000;
    fields[16] = qMax(count_, 200000);
    fields[17] = 10000;
    fields[18] = 10000 - userCount_;
    fields[19] = fields[16] - count_;
    QByteArray out;
    for (int32_t f : fields)
        appendU32(out, uint32_t(f));
    return out;
}

bool SimServer::breakChunk(Peer& peer, uint16_t replyNo, qint64 offset, const QByteArray& chunk)
{
    const int at = options_.closeAfter >= 0 ? options_.closeAfter
                 : options_.stallAfter >= 0 ? options_.stallAfter
                                            : options_.malformedAfter;
    if (at < 0)
        return false;
    const qint64 cut = 4 + qint64(at) * options_.recordSize;
    if (cut < offset || cut >= offset + chunk.size())
        return false;
    QByteArray prepare;
    appendU32(prepare, uint32_t(chunk.size()));
    appendU32(prepare, 0);
    reply(peer, CmdPrepareData, replyNo, prepare);
    const QByteArray head = chunk.left(cut - offset);
    if (options_.malformedAfter < 0) {
        // The DATA frame is cut off part-way, as when a cable is pulled mid-transfer.
        const Packet p{CmdData, peer.session, replyNo, chunk};
        const QByteArray bytes = peer.tcp ? encodeFrame(p) : encodePacket(p);
        if (peer.tcp)
            sendBytes(peer, bytes.left(16 + head.size()));
        else
            sendData(peer, replyNo, head);
        if (options_.closeAfter >= 0 && peer.tcp)
            peer.closing = true;
        else
            peer.stalled = true;  // UDP cannot close; falling silent is how it drops out
        note(QStringLiteral("fault: %1 at record %2").arg(options_.closeAfter >= 0 ? "close" : "stall").arg(at));
        return true;
    }
    sendData(peer, replyNo, head);
    const QByteArray rest = chunk.mid(head.size());
    if (options_.malformedKind == QLatin1String("length")) {
        sendData(peer, replyNo, rest + QByteArray(7, '\x55'));
    } else {
        QByteArray bad = peer.tcp ? encodeFrame({CmdData, peer.session, replyNo, rest})
                                  : encodePacket({CmdData, peer.session, replyNo, rest});
        const int header = peer.tcp ? 8 : 0;
        if (options_.malformedKind == QLatin1String("checksum"))
            bad[header + 2] = char(bad[header + 2] ^ 0x5A);
        else if (peer.tcp)
            bad[0] = 'X';
        else
            bad.truncate(5);  // a datagram too short for a header
        sendBytes(peer, bad);
    }
    reply(peer, AckOk, replyNo);
    note(QStringLiteral("fault: malformed (%1) at record %2").arg(options_.malformedKind).arg(at));
    return true;
}

void SimServer::sendChunk(Peer& peer, uint16_t replyNo, qint64 offset, qint64 length)
{
    if (offset < 0 || length < 0 || offset > (prepared_ == 9 ? users_.size() : announcedSize(options_, dataset_))) {
        reply(peer, AckError, replyNo);
        return;
    }
    if (options_.maxChunk > 0)
        length = qMin(length, options_.maxChunk);
    // A chunk comes from the set prepared last; the fault modes only break the punch log.
    const QByteArray chunk = prepared_ == 9 ? users_.mid(offset, length) : logBytes(options_, dataset_, offset, length);
    if (prepared_ != 9 && breakChunk(peer, replyNo, offset, chunk))
        return;
    QByteArray prepare;
    appendU32(prepare, uint32_t(chunk.size()));
    appendU32(prepare, 0);
    reply(peer, CmdPrepareData, replyNo, prepare);
    if (options_.paceMs > 0)
        QThread::msleep(ulong(options_.paceMs));
    if (!peer.tcp) {
        sendData(peer, replyNo, chunk);
        reply(peer, AckOk, replyNo);
        return;
    }
    // A large chunk goes in frames of a standard chunk each.
    QByteArray frames;
    for (qint64 at = 0; at < chunk.size(); at += kTcpPiece) {
        const QByteArray frame = encodeFrame({CmdData, peer.session, replyNo, chunk.mid(at, kTcpPiece)});
        if (options_.noDelay)
            frames += frame;
        else
            sendBytes(peer, frame);
    }
    const QByteArray ack = encodeFrame({AckOk, peer.session, replyNo, {}});
    if (options_.strictTurn) {
        // The terminal takes a moment to close the answer, and forgets what
        // came in meanwhile: it reads its next request only after the ACK.
        sendBytes(peer, frames);
        QThread::msleep(20);
        char sink[65536];
        while (::recv(peer.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        dropInput_ = true;
        sendBytes(peer, ack);
    } else if (options_.noDelay) {
        // The closing ACK travels in the same write as the data: clients that
        // take one frame per socket read would otherwise fall a frame behind.
        sendBytes(peer, frames + ack);
    } else {
        sendBytes(peer, ack);
    }
}

QDateTime SimServer::terminalTime() const
{
    // Wall-clock fields only: the terminal knows no zone and no daylight saving.
    const QDateTime now = support::clock().now();
    const QDateTime wall(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
    return wall.addSecs(clockOffset_);
}

void SimServer::handle(Peer& peer, const Packet& request)
{
    if (!request.checksumOk)
        note(QStringLiteral("bad checksum on command %1 (answered anyway)").arg(request.command));
    if (options_.trace)
        note(QStringLiteral("command %1").arg(request.command));
    const uint16_t n = request.reply;
    if (peer.flooding) {
        peer.lastReply = n;
        return;
    }
    if (!peer.authorised && request.command != CmdConnect && request.command != CmdAuth && request.command != CmdExit) {
        reply(peer, AckUnauth, n);
        return;
    }
    switch (request.command) {
    case CmdConnect:
        peer.session = uint16_t(QRandomGenerator::global()->bounded(1, 0xFFFF));
        peer.authorised = options_.commKey < 0;
        reply(peer, peer.authorised ? AckOk : AckUnauth, n);
        peer.trickling = options_.trickle && peer.tcp;
        peer.flooding = !options_.flood.isEmpty() && peer.tcp;
        if (peer.trickling || peer.flooding)
            note(peer.trickling ? QStringLiteral("fault: trickling") : QStringLiteral("fault: flooding with ") + options_.flood);
        break;
    case CmdAuth:  // the communication key, scrambled with the session
        peer.authorised = options_.commKey < 0 || commKeyMatches(request.data, uint32_t(options_.commKey), peer.session);
        reply(peer, peer.authorised ? AckOk : AckUnauth, n);
        break;
    case CmdExit:
        reply(peer, AckOk, n);
        peer.closing = peer.tcp;
        break;
    case CmdOptionsRead: {
        QByteArray name = request.data;
        if (name.endsWith('\0'))
            name.chop(1);
        const QByteArray value = option(name);
        if (value.isEmpty())
            reply(peer, AckError, n);
        else
            reply(peer, AckOk, n, name + '=' + value + '\0');
        break;
    }
    case CmdFreeSizes:
        reply(peer, AckOk, n, freeSizes());
        break;
    case CmdGetTime: {  // device time, in the terminal's own encoding
        const QDateTime t = terminalTime();
        QByteArray data;
        appendU32(data, encodeTime({t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                    t.time().minute(), t.time().second()}));
        reply(peer, AckOk, n, data);
        break;
    }
    case CmdSetTime: {  // set the device time; the clock runs on from the new value
        const WallTime w = request.data.size() >= 4 ? decodeTime(readU32(request.data, 0)) : WallTime{};
        if (request.data.size() < 4 || !isValidTime(w)) {
            reply(peer, AckError, n);
            break;
        }
        const QDateTime set(QDate(w.year, w.month, w.day), QTime(w.hour, w.minute, w.second), Qt::UTC);
        clockOffset_ += terminalTime().secsTo(set);
        note(QStringLiteral("clock set to %1").arg(set.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        reply(peer, AckOk, n);
        break;
    }
    case 1100:
        reply(peer, AckOk, n, QByteArray("Ver 6.60 Apr 28 2015\0", 21));
        break;
    case 1002: case 1003: case 1013: case 12: case 500:  // enable, disable, refresh, option write, events
        reply(peer, AckOk, n);
        break;
    case 14: case 15:  // clearing: a real terminal forgets its log
        note(QStringLiteral("log cleared on request (command %1)").arg(request.command));
        dataset_ = QByteArray(4, '\0');
        count_ = 0;
        if (request.command == 14) {
            users_ = QByteArray(4, '\0');
            userCount_ = 0;
        }
        reply(peer, AckOk, n);
        break;
    case CmdPrepareBuffer: {
        const uint16_t what = request.data.size() >= 3 ? readU16(request.data, 1) : 0;
        if (what != CmdAttLogRead && what != 9) {
            reply(peer, AckError, n);
            break;
        }
        prepared_ = what;
        const QByteArray& set = what == CmdAttLogRead ? dataset_ : users_;
        const qint64 size = what == CmdAttLogRead ? announcedSize(options_, dataset_) : set.size();
        if (size > options_.directMax) {
            QByteArray stat(1, '\0');
            appendU32(stat, uint32_t(size));
            appendU32(stat, uint32_t(size));
            appendU32(stat, 0);
            reply(peer, AckOk, n, stat);
        } else {
            reply(peer, CmdData, n, set);
        }
        break;
    }
    case CmdReadBuffer:
        if (request.data.size() < 8)
            reply(peer, AckError, n);
        else
            sendChunk(peer, n, int32_t(readU32(request.data, 0)), int32_t(readU32(request.data, 4)));
        break;
    case CmdFreeData:
        reply(peer, AckOk, n);
        break;
    case CmdAttLogRead: {  // the older direct download
        QByteArray prepare;
        appendU32(prepare, uint32_t(dataset_.size()));
        appendU32(prepare, 0);
        reply(peer, CmdPrepareData, n, prepare);
        sendData(peer, n, dataset_);
        reply(peer, AckOk, n);
        break;
    }
    default:
        reply(peer, AckUnknown, n);
        break;
    }
}
