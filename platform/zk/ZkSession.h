#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <QDeadlineTimer>
#include <QString>
#include "platform/zk/ZkLink.h"

namespace zk {

// One session with a ZK terminal: the connection (TCP, or UDP for terminals
// that refuse TCP), the proof of the communication key, the numbering of
// requests and the exchange of a request for its answer, and the farewell.
class ZkSession {
public:
    enum class Step { More, Done, Fail };
    using Handler = std::function<Step(const Packet&)>;

    // connectMs bounds the TCP handshake; inactivityMs bounds every wait for
    // the terminal (ZkClient.h).
    ZkSession(int connectMs, int inactivityMs);

    void setCommKey(std::optional<quint32> key) { commKey_ = key; }
    void setDeadline(const QDeadlineTimer& deadline);
    // Opens the connection and the terminal's session, proving the key when
    // it is demanded. When the key is missing or refused the connection stays
    // open, for the caller to close.
    bool open(const QString& ip, int port);
    // Says farewell to the terminal and closes the connection; the last error stays.
    void close();
    bool isOpen() const { return bool(link_); }
    bool usesUdp() const { return link_ && link_->isDatagram(); }

    // Sends one request and feeds the packets of its answer to `handle`.
    // Over UDP an unanswered request is sent again, waiting longer each
    // time; `restart` runs before every attempt of an answer of several
    // packets, which must all come from one attempt. The answer, of about
    // `answerBytes`, has one deadline across all attempts.
    bool transact(uint16_t command, const QByteArray& data, const Handler& handle,
                  const std::function<void()>& restart = {}, qint64 answerBytes = 0);
    bool simple(uint16_t command, const QByteArray& data, Packet& answer);
    QDeadlineTimer answerDeadline(qint64 answerBytes) const;
    uint16_t nextReply();
    uint16_t id() const { return session_; }
    int inactivityMs() const { return inactivityMs_; }
    ZkLink& link() { return *link_; }

    // A chunk answer whose closing acknowledgement is still to be read (ZkChunkTransfer).
    bool ackOwed() const { return ackOwed_; }
    void oweAck(uint16_t reply);
    // True when `packet` is the acknowledgement owed, which is then settled.
    bool settlesOwedAck(const Packet& packet);
    // Reads the closing acknowledgement of a chunk answer not yet read.
    bool settleOwedAck();

    bool failWith(const QString& why);
    QString& error() { return error_; }
    const QString& error() const { return error_; }

private:
    // Answers the terminal's demand for the communication key.
    bool authenticate(uint16_t session);
    // Feeds the packets that answer the attempt sent last to `handle` until
    // it is done or fails, or nothing has come for `wait` (nullopt).
    std::optional<bool> awaitAttempt(const Handler& handle, bool sameAttempt, uint16_t firstReply, int wait,
                                     const QDeadlineTimer& until);

    int connectMs_;
    std::optional<quint32> commKey_;
    int inactivityMs_;
    std::unique_ptr<ZkLink> link_;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
    uint16_t session_ = 0;
    uint16_t reply_ = 0;
    bool firstRequest_ = true;
    QString error_;
    bool ackOwed_ = false; // a chunk answer's closing ACK is still to be read
    uint16_t owedReply_ = 0;
    int roundTripMs_ = -1; // smoothed time to the first packet of an answer (-1: none yet)
};

} // namespace zk
