/*
 * Plays the terminal's side of the protocol: each request passes through handle(), which checks
 * flooding and authorisation before it picks an answer. A buffered download takes two requests:
 * answerPrepareBuffer selects the punch log or the users and sends either the whole set or its
 * size, and sendChunk then serves slices of the selected set by offset. The fault options act at
 * fixed points along that path, such as breakChunk for the punch log and sendData for lost
 * datagrams. Time requests share clockOffset_, and clearing the log changes the same sets and
 * counts that downloads and freeSizes report.
 */
#include <sys/socket.h>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include "platform/zk/ZkCommKey.h"
#include "platform/zk/ZkRecords.h"
#include "support/Clock.h"
#include "tools/zksim/SimFaults.h"
#include "tools/zksim/SimNote.h"
#include "tools/zksim/SimServer.h"

using namespace zk;

namespace {

// With the 8-byte frame header and the 8-byte packet header, a full piece makes a frame of 65488
// bytes, under 65536.
constexpr qint64 kTcpPiece = 65472; // keeps every frame below 64 KiB for 16-bit readers
constexpr qint64 kUdpPiece = 1024;

} // namespace

// Splits the bytes into pieces that fit the transport and sends each as its own CmdData reply
// under the same reply number. Empty input sends nothing, and a peer marked as closing gets no
// further pieces.
void SimServer::sendData(Peer& peer, uint16_t replyNo, const QByteArray& bytes)
{
    const qint64 piece = peer.tcp ? kTcpPiece : kUdpPiece;
    for (qint64 at = 0; at < bytes.size() && !peer.closing; at += piece) {
        // The count starts at 1 and runs on across calls, so a loseDatagram of 3 drops the third
        // UDP data piece sent through here, whichever download it falls in. TCP pieces do not
        // advance it.
        if (!peer.tcp && ++dataDatagrams_ == options_.loseDatagram) {
            note(QStringLiteral("fault: datagram %1 lost").arg(dataDatagrams_));
            continue;
        }
        reply(peer, CmdData, replyNo, bytes.mid(at, piece));
    }
}

// An empty result means "unknown option", which answerOptionsRead turns into AckError. A
// configured serial or address that is empty is therefore refused as well.
QByteArray SimServer::option(const QByteArray& name) const
{
    static const QList<QPair<QByteArray, QByteArray>> fixed = {
        {"~DeviceName", "ZKSIM"},
        {"~Platform", "ZEM560_TFT"},
        {"~OS", "1"},
        {"~ExtendFmt", "0"},
        {"WorkCode", "1"},
        {"~ZKFPVersion", "10"},
        {"~SSR", "1"},
        {"~PIN2Width", "24"},
        {"~OEMVendor", "ZKSIM"},
        {"~ProductTime", "2020-01-01 00:00:00"},
        {"MAC", "00:17:61:00:00:01"},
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
    // Only the announced count is skewed by miscount; the remaining space in field 19 still
    // follows the real count.
    fields[8] = count_ + options_.miscount;
    fields[14] = fields[15] = 10000;
    // The capacity grows with the log so that the remainder cannot go negative: 250000 punches
    // give a capacity of 250000 and 0 left.
    fields[16] = qMax(count_, 200000);
    fields[17] = 10000;
    fields[18] = 10000 - userCount_;
    fields[19] = fields[16] - count_;
    QByteArray out;
    for (int32_t f : fields)
        appendU32(out, uint32_t(f));
    return out;
}

// Returns true when it has answered the request itself, faults included, so the caller must send
// nothing more. On false nothing has been sent and the chunk is still to be served normally.
bool SimServer::breakChunk(Peer& peer, uint16_t replyNo, qint64 offset, const QByteArray& chunk)
{
    const int at = options_.closeAfter >= 0   ? options_.closeAfter
                   : options_.stallAfter >= 0 ? options_.stallAfter
                                              : options_.malformedAfter;
    if (at < 0)
        return false;
    // The log opens with a 4-byte prefix before its records. With 40-byte records and a fault at
    // record 10 the cut is at byte 404, so a chunk starting at 0 keeps 404 good bytes.
    const qint64 cut = 4 + qint64(at) * options_.recordSize;
    // The end is exclusive: a cut exactly where this chunk stops belongs to the chunk that starts
    // there, so adjacent chunks do not both break.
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
        // The whole chunk is encoded and then cut, so over TCP the headers still promise the full
        // length. The 16 bytes kept besides the head are the frame and packet headers.
        const QByteArray bytes = peer.tcp ? encodeFrame(p) : encodePacket(p);
        if (peer.tcp)
            sendBytes(peer, bytes.left(16 + head.size()));
        else
            sendData(peer, replyNo, head);
        if (options_.closeAfter >= 0 && peer.tcp)
            peer.closing = true;
        else
            peer.stalled = true; // UDP cannot close; falling silent is how it drops out
        note(QStringLiteral("fault: %1 at record %2").arg(options_.closeAfter >= 0 ? "close" : "stall").arg(at));
        return true;
    }
    // The records before the cut go out intact, so the client has good data in hand when the
    // spoilt part arrives.
    sendData(peer, replyNo, head);
    sendMalformed(peer, replyNo, chunk.mid(head.size()));
    reply(peer, AckOk, replyNo);
    note(QStringLiteral("fault: malformed (%1) at record %2").arg(options_.malformedKind).arg(at));
    return true;
}

// The rest of a chunk broken by --malformed-after, spoilt as --malformed-kind says.
void SimServer::sendMalformed(Peer& peer, uint16_t replyNo, const QByteArray& rest)
{
    if (options_.malformedKind == QLatin1String("length")) {
        // These frames are valid in themselves; the fault is that the data runs 7 bytes past the
        // size announced in CmdPrepareData.
        sendData(peer, replyNo, rest + QByteArray(7, '\x55'));
    } else {
        QByteArray bad = peer.tcp ? encodeFrame({CmdData, peer.session, replyNo, rest})
                                  : encodePacket({CmdData, peer.session, replyNo, rest});
        // Over TCP the packet begins after the 8-byte frame header, and its checksum sits 2 bytes
        // into the packet. XOR with a non-zero value is certain to change that byte.
        const int header = peer.tcp ? 8 : 0;
        if (options_.malformedKind == QLatin1String("checksum"))
            bad[header + 2] = char(bad[header + 2] ^ 0x5A);
        else if (peer.tcp)
            bad[0] = 'X';
        else
            bad.truncate(5); // a datagram too short for a header
        sendBytes(peer, bad);
    }
}

void SimServer::sendChunk(Peer& peer, uint16_t replyNo, qint64 offset, qint64 length)
{
    // Offsets arrive as 32-bit values read as signed, so large ones show up negative and are
    // refused. An offset equal to the size passes and, for the users, yields an empty chunk.
    if (offset < 0 || length < 0 || offset > (prepared_ == 9 ? users_.size() : announcedSize(options_, dataset_))) {
        reply(peer, AckError, replyNo);
        return;
    }
    // The client learns of the shortening from the size in CmdPrepareData, which is that of the
    // chunk really served and not the length requested.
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
    // With noDelay the frames are gathered for one write later; otherwise each is written here and
    // the gathered buffer stays empty.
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
        // MSG_DONTWAIT ends the loop once the socket is empty, so it cannot block. Draining has to
        // come before the ACK, or a request sent in prompt answer to the ACK could be thrown away
        // too.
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
    // Marking the fields as UTC makes this plain arithmetic, with no jump at a daylight saving
    // change.
    return wall.addSecs(clockOffset_);
}

void SimServer::handle(Peer& peer, const Packet& request)
{
    if (!request.checksumOk)
        note(QStringLiteral("bad checksum on command %1 (answered anyway)").arg(request.command));
    if (options_.trace)
        note(QStringLiteral("command %1").arg(request.command));
    const uint16_t n = request.reply;
    // A flooded peer gets no answers at all; only the reply number of its latest request is kept.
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
        answerConnect(peer, n);
        break;
    case CmdAuth: // the communication key, scrambled with the session
        // The key is checked against the session number drawn by answerConnect, so a connect must
        // come first. A wrong key also withdraws an authorisation granted earlier.
        peer.authorised = options_.commKey < 0
                          || commKeyMatches(request.data, uint32_t(options_.commKey), peer.session);
        reply(peer, peer.authorised ? AckOk : AckUnauth, n);
        break;
    case CmdExit:
        reply(peer, AckOk, n);
        peer.closing = peer.tcp;
        break;
    case CmdOptionsRead:
        answerOptionsRead(peer, request);
        break;
    case CmdFreeSizes:
        reply(peer, AckOk, n, freeSizes());
        break;
    case CmdGetTime:
        answerGetTime(peer, n);
        break;
    case CmdSetTime:
        answerSetTime(peer, request);
        break;
    case 1100:
        // The explicit length of 21 keeps the terminating zero after the 20 characters.
        reply(peer, AckOk, n, QByteArray("Ver 6.60 Apr 28 2015\0", 21));
        break;
    case 1002:
    case 1003:
    case 1013:
    case 12:
    case 500: // enable, disable, refresh, option write, events
        reply(peer, AckOk, n);
        break;
    case 14:
    case 15:
        clearLog(peer, request);
        break;
    case CmdPrepareBuffer:
        answerPrepareBuffer(peer, request);
        break;
    case CmdReadBuffer:
        if (request.data.size() < 8)
            reply(peer, AckError, n);
        else
            sendChunk(peer, n, int32_t(readU32(request.data, 0)), int32_t(readU32(request.data, 4)));
        break;
    case CmdFreeData:
        // The prepared set stays selected, so a later CmdReadBuffer is still served from it.
        reply(peer, AckOk, n);
        break;
    case CmdAttLogRead:
        answerAttLogRead(peer, n);
        break;
    default:
        reply(peer, AckUnknown, n);
        break;
    }
}

void SimServer::answerConnect(Peer& peer, uint16_t n)
{
    // The upper bound is exclusive, so sessions run from 1 to 65534.
    peer.session = uint16_t(QRandomGenerator::global()->bounded(1, 0xFFFF));
    peer.authorised = options_.commKey < 0;
    // Even an AckUnauth answer comes after the session is set, because the client needs that
    // number to scramble its key.
    reply(peer, peer.authorised ? AckOk : AckUnauth, n);
    peer.trickling = options_.trickle && peer.tcp;
    peer.flooding = !options_.flood.isEmpty() && peer.tcp;
    if (peer.trickling || peer.flooding)
        note(peer.trickling ? QStringLiteral("fault: trickling")
                            : QStringLiteral("fault: flooding with ") + options_.flood);
}

void SimServer::answerOptionsRead(Peer& peer, const Packet& request)
{
    const uint16_t n = request.reply;
    QByteArray name = request.data;
    // Names are accepted with or without one closing zero byte.
    if (name.endsWith('\0'))
        name.chop(1);
    const QByteArray value = option(name);
    if (value.isEmpty())
        reply(peer, AckError, n);
    else
        reply(peer, AckOk, n, name + '=' + value + '\0');
}

// The device time, in the terminal's own encoding.
void SimServer::answerGetTime(Peer& peer, uint16_t n)
{
    const QDateTime t = terminalTime();
    QByteArray data;
    appendU32(data, encodeTime({t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                                t.time().second()}));
    reply(peer, AckOk, n, data);
}

// Sets the device time; the clock runs on from the new value.
void SimServer::answerSetTime(Peer& peer, const Packet& request)
{
    const uint16_t n = request.reply;
    const WallTime w = request.data.size() >= 4 ? decodeTime(readU32(request.data, 0)) : WallTime{};
    if (request.data.size() < 4 || !isValidTime(w)) {
        reply(peer, AckError, n);
        return;
    }
    const QDateTime set(QDate(w.year, w.month, w.day), QTime(w.hour, w.minute, w.second), Qt::UTC);
    // The difference is added, not assigned, because terminalTime() already includes the offset.
    // With the host at 12:00:00 and an offset of 60, setting 12:05:00 adds 240 and leaves 300.
    clockOffset_ += terminalTime().secsTo(set);
    note(QStringLiteral("clock set to %1").arg(set.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    reply(peer, AckOk, n);
}

// Commands 14 and 15: a real terminal forgets its log (and with 14 its users).
void SimServer::clearLog(Peer& peer, const Packet& request)
{
    note(QStringLiteral("log cleared on request (command %1)").arg(request.command));
    // An empty set is not zero bytes long: it keeps its 4-byte prefix, holding zero.
    dataset_ = QByteArray(4, '\0');
    count_ = 0;
    if (request.command == 14) {
        users_ = QByteArray(4, '\0');
        userCount_ = 0;
    }
    reply(peer, AckOk, request.reply);
}

void SimServer::answerPrepareBuffer(Peer& peer, const Packet& request)
{
    const uint16_t n = request.reply;
    // The set's number is a 16-bit value after the first byte. Shorter requests give 0, which
    // matches neither set and is refused.
    const uint16_t what = request.data.size() >= 3 ? readU16(request.data, 1) : 0;
    if (what != CmdAttLogRead && what != 9) {
        reply(peer, AckError, n);
        return;
    }
    // Stored only once the request is accepted, so a refused one leaves the earlier selection in
    // force for CmdReadBuffer.
    prepared_ = what;
    const QByteArray& set = what == CmdAttLogRead ? dataset_ : users_;
    const qint64 size = what == CmdAttLogRead ? announcedSize(options_, dataset_) : set.size();
    // Larger sets are announced in 13 bytes, one zero byte and three 32-bit values, and fetched by
    // CmdReadBuffer. Smaller ones travel whole in this reply with no ACK after it, so the faults
    // in breakChunk do not touch them.
    if (size > options_.directMax) {
        QByteArray stat(1, '\0');
        appendU32(stat, uint32_t(size));
        appendU32(stat, uint32_t(size));
        appendU32(stat, 0);
        reply(peer, AckOk, n, stat);
    } else {
        reply(peer, CmdData, n, set);
    }
}

// The older direct download.
void SimServer::answerAttLogRead(Peer& peer, uint16_t n)
{
    QByteArray prepare;
    appendU32(prepare, uint32_t(dataset_.size()));
    appendU32(prepare, 0);
    reply(peer, CmdPrepareData, n, prepare);
    // This path skips sendChunk and so the record faults, but over UDP a datagram can still be
    // lost in sendData.
    sendData(peer, n, dataset_);
    reply(peer, AckOk, n);
}
