#include "platform/zk/ZkChunkTransfer.h"
#include <algorithm>
#include <QtGlobal>

namespace zk {

namespace {
// The standard chunk, and the large one asked of terminals over TCP: sixteen
// standard chunks, which still fit the largest frame we accept.
constexpr qint64 kTcpChunk = 65472;
constexpr qint64 kTcpLargeChunk = 16 * kTcpChunk;
// Over UDP a chunk comes in datagrams of 1 KiB; after a loss it is asked again
// in smaller pieces, which lose less, down to one datagram.
constexpr qint64 kUdpChunk = 16384;
constexpr qint64 kUdpDatagram = 1024;
constexpr int kUdpCleanToGrow = 4;
// A piece of a chunk that comes incomplete this many times in a row ends the reading.
constexpr int kUdpPieceAttempts = 10;
// A chunk asked for before the terminal closed its previous answer must be
// answered this soon after that close; otherwise the terminal takes requests
// only in turn and is asked again.
constexpr int kTurnGraceMs = 1000;
} // namespace

using Step = ZkSession::Step;

ZkChunkTransfer::ZkChunkTransfer(ZkSession& session)
    : session_(session), tcpChunk_(kTcpLargeChunk), udpPiece_(kUdpChunk)
{}

void ZkChunkTransfer::reset()
{
    strictTurn_ = false;
    tcpChunk_ = kTcpLargeChunk;
    udpPiece_ = kUdpChunk;
    udpClean_ = 0;
}

void ZkChunkTransfer::releaseBuffer()
{
    if (!bufferHeld_ || !session_.isOpen() || session_.link().broken())
        return;
    bufferHeld_ = false;
    Packet ignored;
    session_.simple(CmdFreeData, {}, ignored);
}

bool ZkChunkTransfer::prepareBuffer(const QByteArray& request, qint64& total, QByteArray& direct, bool& hasDirect)
{
    hasDirect = false;
    const bool ok = session_.transact(CmdPrepareBuffer, request, [&](const Packet& p) {
        if (p.command == CmdData) {
            direct = p.data;
            hasDirect = true;
            total = direct.size();
            return Step::Done;
        }
        if (p.command == AckOk && p.data.size() >= 5) {
            total = readU32(p.data, 1);
            return Step::Done;
        }
        session_.failWith(QStringLiteral("el terminal no preparó los datos pedidos"));
        return Step::Fail;
    });
    bufferHeld_ = ok;
    return ok;
}

qint64 ZkChunkTransfer::chunkSize() const
{
    return session_.usesUdp() ? kUdpChunk : tcpChunk_;
}

qint64 ZkChunkTransfer::standardChunkSize() const
{
    return session_.usesUdp() ? kUdpChunk : kTcpChunk;
}

QByteArray ZkChunkTransfer::chunkRequest(qint64 offset, qint64 length)
{
    QByteArray request;
    appendU32(request, uint32_t(offset));
    appendU32(request, uint32_t(length));
    return request;
}

bool ZkChunkTransfer::readUdpChunk(qint64 offset, qint64 length, QByteArray& chunk)
{
    chunk.clear();
    int failures = 0;
    while (chunk.size() < length) {
        const qint64 want = qMin(udpPiece_, length - chunk.size());
        QByteArray piece;
        bool refused = false;
        const bool answered = session_.transact(
            CmdReadBuffer, chunkRequest(offset + chunk.size(), want),
            [&](const Packet& p) {
                switch (p.command) {
                case CmdPrepareData:
                    return Step::More;
                case CmdData:
                    piece += p.data;
                    // The closing ACK may be the datagram lost: a full piece is complete.
                    return piece.size() >= want ? Step::Done : Step::More;
                case AckOk:
                    return Step::Done;
                default:
                    refused = true;
                    return Step::Fail;
                }
            },
            [&] { piece.clear(); }, want);
        if (refused)
            return session_.failWith(QStringLiteral("el terminal rechazó la lectura del bloque en %1").arg(offset));
        if (!answered)
            return false;
        if (piece.size() == want) {
            chunk += piece;
            failures = 0;
            if (++udpClean_ >= kUdpCleanToGrow && udpPiece_ < kUdpChunk) {
                udpPiece_ *= 2;
                udpClean_ = 0;
            }
            continue;
        }
        // A datagram of the piece was lost (or the piece overran): ask again,
        // in smaller pieces once it happens twice in a row.
        udpClean_ = 0;
        if (++failures >= 2)
            udpPiece_ = qMax(kUdpDatagram, udpPiece_ / 2);
        if (failures == kUdpPieceAttempts)
            return session_.failWith(QStringLiteral("bloque incompleto en %1: %2 de %3 bytes")
                                         .arg(offset + chunk.size())
                                         .arg(piece.size())
                                         .arg(want));
    }
    return true;
}

bool ZkChunkTransfer::requestChunk(qint64 offset, qint64 length)
{
    pending_ = PendingChunk{offset, length, session_.nextReply(), session_.ackOwed()};
    if (!session_.link().send(Packet{CmdReadBuffer, session_.id(), pending_->reply, chunkRequest(offset, length)}))
        return session_.failWith(session_.link().error());
    return true;
}

bool ZkChunkTransfer::receiveChunk(QByteArray& chunk, bool waitForAck)
{
    const qint64 asked = pending_->length;
    const qint64 offset = pending_->offset;
    if (!receiveAnswer(chunk, waitForAck))
        return false;
    if (chunk.isEmpty())
        return session_.failWith(QStringLiteral("el terminal no envió el bloque en %1").arg(offset));
    // A shorter chunk than asked (the terminal's own limit) sets the size of the next ones.
    if (chunk.size() < asked)
        tcpChunk_ = chunk.size();
    return true;
}

bool ZkChunkTransfer::receiveAnswer(QByteArray& chunk, bool waitForAck)
{
    chunk.clear();
    ZkLink& link = session_.link();
    Answer answer;
    answer.expected = pending_->length;
    answer.until = session_.answerDeadline(pending_->length);
    for (;;) {
        const std::optional<Packet> packet = link.receive(
            session_.inactivityMs(), answer.grace ? std::min(*answer.grace, answer.until) : answer.until,
            !answer.grace);
        if (!packet) {
            if (!answer.grace || link.broken() || answer.until.hasExpired()) {
                link.fail(link.error());
                return session_.failWith(link.error());
            }
            // The request went out before the terminal had closed its last
            // answer, and it was dropped: from now on one request at a time.
            strictTurn_ = true;
            answer.grace.reset();
            if (!requestChunk(pending_->offset, pending_->length))
                return false;
            answer.until = session_.answerDeadline(pending_->length);
            continue;
        }
        if (packet->command == CmdEvent)
            continue;
        if (packet->reply != pending_->reply) {
            if (session_.settlesOwedAck(*packet) && pending_->early && !answer.answered)
                answer.grace = QDeadlineTimer(qMin(kTurnGraceMs, session_.inactivityMs()));
            continue;
        }
        answer.answered = true;
        answer.grace.reset();
        const Step step = takeAnswerPacket(*packet, chunk, answer, waitForAck);
        if (step != Step::More)
            return step == Step::Done;
    }
}

Step ZkChunkTransfer::takeAnswerPacket(const Packet& packet, QByteArray& chunk, Answer& answer, bool waitForAck)
{
    switch (packet.command) {
    case CmdPrepareData:
        answer.prepared = true;
        // A terminal may give less than asked; it says how much.
        if (packet.data.size() >= 4 && readU32(packet.data, 0) < uint32_t(answer.expected))
            answer.expected = readU32(packet.data, 0);
        return Step::More;
    case CmdData:
        if (chunk.isEmpty())
            chunk.reserve(answer.expected);
        chunk += packet.data;
        if (chunk.size() > answer.expected) {
            session_.failWith(
                QStringLiteral("el terminal envió más datos de los anunciados en %1").arg(pending_->offset));
            return Step::Fail;
        }
        if (!answer.prepared) {
            // A chunk sent as one DATA packet without announcement is complete.
            pending_.reset();
            return Step::Done;
        }
        if (chunk.size() == answer.expected && !waitForAck) {
            session_.oweAck(pending_->reply);
            pending_.reset();
            return Step::Done;
        }
        return Step::More;
    case AckOk:
        if (!answer.prepared && chunk.isEmpty())
            return Step::More;
        pending_.reset();
        return Step::Done;
    default:
        if (!answer.prepared && chunk.isEmpty() && pending_->length > kTcpChunk) {
            // Too large a chunk for this terminal: the standard one serves.
            tcpChunk_ = kTcpChunk;
            if (!requestChunk(pending_->offset, qMin(kTcpChunk, pending_->length)))
                return Step::Fail;
            answer.until = session_.answerDeadline(pending_->length);
            answer.expected = pending_->length;
            answer.answered = false;
            return Step::More;
        }
        session_.failWith(QStringLiteral("el terminal rechazó la lectura del bloque en %1").arg(pending_->offset));
        return Step::Fail;
    }
}

bool ZkChunkTransfer::readChunk(qint64 offset, qint64 length, QByteArray& chunk, bool more)
{
    if (session_.usesUdp())
        return readUdpChunk(offset, length, chunk);
    return session_.settleOwedAck() && requestChunk(offset, length) && receiveChunk(chunk, strictTurn_ || !more);
}

} // namespace zk
