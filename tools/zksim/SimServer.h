#pragma once
#include <netinet/in.h>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include "platform/zk/ZkPacket.h"
#include "tools/zksim/SimFlood.h"
#include "tools/zksim/SimLog.h"
#include "tools/zksim/SimTrickle.h"

struct SimOptions {
    QString address = QStringLiteral("127.0.0.1");
    int port = 4370;
    QString serial = QStringLiteral("ZKSIM00001");
    int recordSize = 40;
    bool udpOnly = false;
    int directMax = 1024; // a prepared log up to this size is answered at once
    // Fault modes: the download breaks where record k would begin (-1: off).
    int closeAfter = -1;
    int stallAfter = -1;
    int malformedAfter = -1;
    QString malformedKind = QStringLiteral("magic"); // magic | checksum | length
    int slowMs = 0;                                  // delay before every answer packet
    int paceMs = 0;                                  // pause between announcing a chunk and sending it
    int idleSeconds = 300;                           // a silent TCP client is dropped after this
    bool trace = false;                              // one stderr line "zksim: command N" per request
    qint64 commKey = -1;                             // communication password the terminal demands (-1: none)
    int miscount = 0;                                // added to the punch count the terminal reports
    int corruptTime = -1;                            // record k carries an impossible date (31 February)
    int loseDatagram = -1;                           // the k-th UDP data datagram is lost, once
    qint64 clockOffset = 0;  // the terminal's clock runs this many seconds ahead (negative: behind)
    qint64 maxChunk = 0;     // a chunk request is answered with at most this many bytes (0: as asked)
    bool noDelay = true;     // TCP_NODELAY, and each answer in one write
    bool strictTurn = false; // requests that arrive before an answer is closed are dropped
    bool trickle = false;    // after CONNECT every byte goes out a second apart (SimTrickle.h)
    QString flood;           // "events" or "replies": after CONNECT only a flood (SimFlood.h)
    int resetClock = -1;     // the last K punches carry a reset clock's stamps (SimFaults.h)
    int garbageAfter = -1;   // random bytes in place of record k and all after it
    qint64 overstate = 0;    // the log is announced with this many bytes, random past the real ones (0: off)
};

// A terminal on one address: TCP and UDP on the same port, one TCP client at a
// time (others wait in the listen queue), for as long as the process runs.
class SimServer {
public:
    SimServer(SimOptions options, const SimLog& log);
    ~SimServer();
    bool listen(QString& error);
    [[noreturn]] void run();

private:
    struct Peer {
        int fd = -1;
        bool tcp = true;
        sockaddr_in to{};
        uint16_t session = 0;
        bool stalled = false;
        bool authorised = true;
        bool closing = false;
        bool trickling = false;
        bool flooding = false;
        uint16_t lastReply = 0;
    };

    // The sockets and the session (SimServer.cpp).
    void serveTcpInput();
    void serveUdpInput();
    void reply(Peer& peer, uint16_t code, uint16_t replyNo, const QByteArray& data = {});
    void sendBytes(Peer& peer, const QByteArray& bytes);
    void dropTcpClient();

    // The answers to the commands (SimCommands.cpp).
    void handle(Peer& peer, const zk::Packet& request);
    void answerConnect(Peer& peer, uint16_t n);
    void answerOptionsRead(Peer& peer, const zk::Packet& request);
    void answerGetTime(Peer& peer, uint16_t n);
    void answerSetTime(Peer& peer, const zk::Packet& request);
    void clearLog(Peer& peer, const zk::Packet& request);
    void answerPrepareBuffer(Peer& peer, const zk::Packet& request);
    void answerAttLogRead(Peer& peer, uint16_t n);
    void sendData(Peer& peer, uint16_t replyNo, const QByteArray& bytes);
    void sendChunk(Peer& peer, uint16_t replyNo, qint64 offset, qint64 length);
    bool breakChunk(Peer& peer, uint16_t replyNo, qint64 offset, const QByteArray& chunk);
    void sendMalformed(Peer& peer, uint16_t replyNo, const QByteArray& rest);
    QByteArray option(const QByteArray& name) const;
    QByteArray freeSizes() const;
    // What a trickling or flooding terminal sends of its own accord; the
    // longest the server may sleep before it is due.
    int unaskedDueInMs() const;
    void sendUnasked();
    QDateTime terminalTime() const;

    SimOptions options_;
    QByteArray dataset_;
    QByteArray users_;
    int count_;
    int userCount_;
    uint16_t prepared_ = 13;
    int dataDatagrams_ = 0; // sub-command of the last prepared buffer
    int listener_ = -1;
    int udp_ = -1;
    Peer tcpPeer_;
    Peer udpPeer_;
    zk::FrameCutter cutter_{false};
    bool dropInput_ = false; // what the TCP client sent so far is dropped
    qint64 lastInput_ = 0;
    qint64 clockOffset_; // changes when a client sets the time
    SimTrickle trickle_;
    SimFlood flood_;
};
