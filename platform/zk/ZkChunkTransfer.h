#pragma once
#include <optional>
#include <QByteArray>
#include <QDeadlineTimer>
#include "platform/zk/ZkSession.h"

namespace zk {

// The transfer of a data set the terminal prepared (the punch log, the user
// list) in chunks: over TCP the next chunk may be asked for while the answer
// before it is still arriving, and its size follows the terminal's limit;
// over UDP a chunk comes in pieces, each asked again when a datagram of it is lost.
class ZkChunkTransfer {
public:
    struct PendingChunk {
        qint64 offset = 0;
        qint64 length = 0;
        uint16_t reply = 0;
        bool early = false; // sent before the previous answer was closed
    };

    explicit ZkChunkTransfer(ZkSession& session);

    // What was learnt of the last terminal does not hold for the next one.
    void reset();
    // Asks the terminal to prepare a data set: its size, or the whole set when it is small.
    bool prepareBuffer(const QByteArray& request, qint64& total, QByteArray& direct, bool& hasDirect);
    void releaseBuffer();
    qint64 chunkSize() const;
    // The first chunk of a set is a standard one, whatever the terminal's limit.
    qint64 standardChunkSize() const;
    // One chunk, read before anything else is asked; `more` when chunks follow.
    bool readChunk(qint64 offset, qint64 length, QByteArray& chunk, bool more);
    // Over TCP a chunk request may go out while the previous answer is still
    // arriving; its answer is read later.
    bool requestChunk(qint64 offset, qint64 length);
    bool receiveChunk(QByteArray& chunk, bool waitForAck);
    const std::optional<PendingChunk>& pending() const { return pending_; }
    // An answer still on its way is passed over by the next request.
    void forgetPending() { pending_.reset(); }
    // This terminal drops requests sent before its answer closed.
    bool strictTurn() const { return strictTurn_; }

private:
    // What has come so far of the answer to the pending request.
    struct Answer {
        qint64 expected = 0;
        QDeadlineTimer until; // the answer's own deadline
        bool prepared = false;
        bool answered = false;
        std::optional<QDeadlineTimer> grace;
    };

    static QByteArray chunkRequest(qint64 offset, qint64 length);
    // Over UDP: in pieces, each asked again when a datagram of it is lost.
    bool readUdpChunk(qint64 offset, qint64 length, QByteArray& chunk);
    bool receiveAnswer(QByteArray& chunk, bool waitForAck);
    // One packet of the pending request's answer.
    ZkSession::Step takeAnswerPacket(const Packet& packet, QByteArray& chunk, Answer& answer, bool waitForAck);

    ZkSession& session_;
    bool bufferHeld_ = false; // the terminal keeps a prepared buffer until FREE_DATA
    std::optional<PendingChunk> pending_;
    bool strictTurn_ = false; // this terminal drops requests sent before its answer closed
    qint64 tcpChunk_;
    qint64 udpPiece_;
    int udpClean_ = 0; // pieces read whole in a row
};

} // namespace zk
