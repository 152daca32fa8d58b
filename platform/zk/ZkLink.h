#pragma once
#include <memory>
#include <optional>
#include <QDeadlineTimer>
#include <QString>
#include "platform/zk/ZkPacket.h"

namespace zk {

// One open socket to a terminal, TCP (framed stream) or UDP (one packet per
// datagram). Every wait is bounded twice: by a silence time-out that restarts
// whenever bytes arrive (a terminal gone quiet is given up soon), and by a
// deadline that nothing the terminal sends moves (one that trickles its bytes
// or floods the link with packets of no request is given up all the same).
// Waits look at support::keepWaiting() a few times a second and once per
// packet, so a stop request ends them at once, flood or not.
class ZkLink {
public:
    virtual ~ZkLink();
    // Also tried on a broken link, so that a farewell can still go out.
    bool send(const Packet& packet);
    // Next packet from the terminal, or nullopt on time-out, close or garbage:
    // when no byte has come for `silenceMs`, or `until` has passed. A TCP
    // stream is given up when an answer is late, unless `lateBreaks` is
    // false: the wait was only a look whether an answer comes.
    virtual std::optional<Packet> receive(int silenceMs, const QDeadlineTimer& until, bool lateBreaks = true) = 0;
    virtual bool isDatagram() const = 0;
    // True once the stream can no longer be trusted (closed, out of sync).
    bool broken() const { return broken_; }
    const QString& error() const { return error_; }

    enum class Opened { Ok, Refused, Failed };
    // Connects to ip:port within connectMs. Refused is reported apart from
    // other failures, because it is the sign of a terminal that speaks UDP only.
    static std::unique_ptr<ZkLink> openTcp(const QString& ip, int port, int connectMs, Opened& outcome, QString& error);
    static std::unique_ptr<ZkLink> openUdp(const QString& ip, int port, QString& error);

    // Gives up on the link: later requests are not waited for.
    void fail(const QString& why);
    // Past `deadline` (the whole reading's) every wait fails at once and the
    // link is given up.
    void setDeadline(const QDeadlineTimer& deadline) { deadline_ = deadline; }

protected:
    explicit ZkLink(int fd) : fd_(fd) {}
    virtual QByteArray wire(const Packet& packet) const = 0;
    // False (with error_) when the wait must end before it starts: a stop
    // request, the reading's deadline or `until` has come.
    bool mayWait(const QDeadlineTimer& until, bool lateBreaks);
    // Waits until fd is readable; false (with error_) on time-out.
    bool waitReadable(int silenceMs, const QDeadlineTimer& until, bool lateBreaks = true);
    void late(const QString& why, bool lateBreaks);

    int fd_;
    bool broken_ = false;
    QString error_;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
};

} // namespace zk
