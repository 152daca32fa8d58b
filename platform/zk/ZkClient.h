#pragma once
#include <optional>
#include "clocks/ZkDriver.h"
#include "platform/zk/ZkChunkTransfer.h"
#include "platform/zk/ZkLogWalk.h"
#include "platform/zk/ZkSession.h"

namespace zk {

// Our client of a ZK terminal on port 4370: TCP, or UDP for terminals that
// refuse TCP. It proves the communication key when the terminal demands one
// and a key is set, never disables the terminal and never clears its log. The punch log is fetched one chunk at a
// time while it is walked, so a large log needs no more memory than a chunk.
// The session, the chunk transfer and the log walk are parts of their own.
class ZkClient final : public Reloj::ZkDriver {
public:
    // connectMs bounds the TCP handshake; inactivityMs bounds every wait for
    // the terminal and restarts whenever bytes arrive. Each request's answer
    // has besides a deadline of its own, inactivityMs and the time its bytes
    // take at the slowest rate waited for, which nothing the terminal sends
    // moves: neither bytes that trickle in nor events or packets of other requests.
    explicit ZkClient(int connectMs = 5000, int inactivityMs = 10000);
    ~ZkClient() override;

    void setCommKey(std::optional<quint32> key) override { session_.setCommKey(key); }
    void setDeadline(const QDeadlineTimer& deadline) override;
    bool connectNet(const QString& ip, int port) override;
    bool readSerial(int machine, QString& serial) override;
    bool loadLog(int machine) override;
    bool nextRecord(int, Reloj::Marcacion& record) override { return walk_.nextRecord(record); }
    bool nextRecordBytes(int machine, Reloj::Marcacion& record, QByteArray& employee) override;
    bool getDeviceTime(int machine, QDateTime& wallClock) override;
    bool setDeviceTime(int machine, const QDateTime& wallClock) override;
    QString lastError() const override { return session_.error(); }
    void disconnect() override;

    // Which transport the open connection uses (for the station's diagnostics and tests).
    bool usesUdp() const { return session_.usesUdp(); }

private:
    ZkSession session_;
    ZkChunkTransfer chunks_{session_};
    ZkLogWalk walk_{session_, chunks_};
};

} // namespace zk
