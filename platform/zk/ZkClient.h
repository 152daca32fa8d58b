#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include "clocks/ZkDriver.h"
#include "platform/zk/ZkLink.h"
#include "platform/zk/ZkRecords.h"

namespace zk {

// Our client of a ZK terminal on port 4370: TCP, or UDP for terminals that
// refuse TCP. It proves the communication key when the terminal demands one
// and a key is set, never disables the terminal and never clears its log. The punch log is fetched one chunk at a
// time while it is walked, so a large log needs no more memory than a chunk.
class ZkClient final : public Reloj::ZkDriver {
public:
    // connectMs bounds the TCP handshake; inactivityMs bounds every wait for
    // the terminal and restarts whenever bytes arrive. Each request's answer
    // has besides a deadline of its own, inactivityMs and the time its bytes
    // take at the slowest rate waited for, which nothing the terminal sends
    // moves: neither bytes that trickle in nor events or packets of other requests.
    explicit ZkClient(int connectMs = 5000, int inactivityMs = 10000);
    ~ZkClient() override;

    void setCommKey(std::optional<quint32> key) override { commKey_ = key; }
    void setDeadline(const QDeadlineTimer& deadline) override;
    bool connectNet(const QString& ip, int port) override;
    bool readSerial(int machine, QString& serial) override;
    bool loadLog(int machine) override;
    bool nextRecord(int machine, Reloj::Marcacion& record) override;
    bool nextRecordBytes(int machine, Reloj::Marcacion& record, QByteArray& employee) override;
    bool getDeviceTime(int machine, QDateTime& wallClock) override;
    bool setDeviceTime(int machine, const QDateTime& wallClock) override;
    QString lastError() const override { return error_; }
    void disconnect() override;

    // Which transport the open connection uses (for the station's diagnostics and tests).
    bool usesUdp() const { return link_ && link_->isDatagram(); }

private:
    enum class Step { More, Done, Fail };
    using Handler = std::function<Step(const Packet&)>;
    // Sends one request and feeds the packets of its answer to `handle`.
    // Over UDP an unanswered request is sent again, waiting longer each
    // time; `restart` runs before every attempt of an answer of several
    // packets, which must all come from one attempt. The answer, of about
    // `answerBytes`, has one deadline across all attempts.
    bool transact(uint16_t command, const QByteArray& data, const Handler& handle,
                  const std::function<void()>& restart = {}, qint64 answerBytes = 0);
    QDeadlineTimer answerDeadline(qint64 answerBytes) const;
    uint16_t nextReply();
    // Reads the closing acknowledgement of a chunk answer not yet read.
    bool settleOwedAck();
    bool simple(uint16_t command, const QByteArray& data, Packet& answer);
    // Asks the terminal to prepare a data set: its size, or the whole set when it is small.
    bool prepareBuffer(const QByteArray& request, qint64& total, QByteArray& direct, bool& hasDirect);
    // Prepares the punch log of `count` records and fetches its first chunk
    // (all of it when the terminal sends it at once); a total the count
    // cannot hold is refused before anything is fetched.
    bool prepareLog(QByteArray& first, qint64 count);
    int recordSizeOf(const QByteArray& first, qint64 count) const;
    qint64 chunkSize() const;
    // One chunk, read before anything else is asked; `more` when chunks follow.
    bool readChunk(qint64 offset, qint64 length, QByteArray& chunk, bool more);
    static QByteArray chunkRequest(qint64 offset, qint64 length);
    // Over UDP: in pieces, each asked again when a datagram of it is lost.
    bool readUdpChunk(qint64 offset, qint64 length, QByteArray& chunk);
    // Over TCP a chunk request may go out while the previous answer is still
    // arriving; its answer is read later.
    bool requestChunk(qint64 offset, qint64 length);
    bool receiveChunk(QByteArray& chunk, bool waitForAck);
    bool receiveAnswer(QByteArray& chunk, bool waitForAck);
    void prefetch();
    // The next chunk of the log into the stream.
    bool fetchNext();
    bool readUsers(qint64 count);
    void releaseBuffer();
    bool failWith(const QString& why);
    void dropLog();

    // Answers the terminal's demand for the communication key.
    bool authenticate(uint16_t session);

    QByteArray employee_;  // the code's bytes of the record nextRecord decodes
    int connectMs_;
    std::optional<quint32> commKey_;
    int inactivityMs_;
    std::unique_ptr<ZkLink> link_;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
    uint16_t session_ = 0;
    uint16_t reply_ = 0;
    bool firstRequest_ = true;
    QString error_;

    std::optional<LogStream> log_;
    int recordSize_ = 0;
    qint64 total_ = 0;
    qint64 fetched_ = 0;   // bytes of the log requested and received so far
    bool bufferHeld_ = false;  // the terminal keeps a prepared buffer until FREE_DATA
    bool walkFailed_ = false;

    struct PendingChunk {
        qint64 offset = 0;
        qint64 length = 0;
        uint16_t reply = 0;
        bool early = false;  // sent before the previous answer was closed
    };
    std::optional<PendingChunk> pending_;
    bool ackOwed_ = false;       // a chunk answer's closing ACK is still to be read
    uint16_t owedReply_ = 0;
    bool strictTurn_ = false;    // this terminal drops requests sent before its answer closed
    qint64 tcpChunk_;
    qint64 udpPiece_;
    int udpClean_ = 0;           // pieces read whole in a row
    int roundTripMs_ = -1;       // smoothed time to the first packet of an answer (-1: none yet)
    QHash<QString, QString> users_;  // internal user number -> employee code, for 8-byte records
};

} // namespace zk
