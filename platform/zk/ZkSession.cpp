#include "platform/zk/ZkSession.h"
#include <algorithm>
#include <utility>
#include <QElapsedTimer>
#include <QtGlobal>
#include "platform/zk/ZkCommKey.h"

namespace zk {

namespace {
// A silent UDP terminal is asked again after a few of its round trips (at
// most 250 ms, at least 40), then after twice as long each time, up to the
// inactivity time-out.
constexpr int kUdpAttempts = 6;
constexpr int kUdpFirstWaitMs = 250;
constexpr int kUdpLeastWaitMs = 40;
constexpr int kExitWaitMs = 2000;
// The slowest terminal waited for: an answer may take, beyond the silence
// time-out, the time its bytes need at this rate (a 1 KiB datagram every
// eighth of a second), and not a moment more.
constexpr qint64 kLeastBytesPerSecond = 8192;
constexpr uint8_t kAuthSalt = 50;
} // namespace

ZkSession::ZkSession(int connectMs, int inactivityMs) : connectMs_(connectMs), inactivityMs_(inactivityMs) {}

bool ZkSession::failWith(const QString& why)
{
    error_ = why;
    return false;
}

uint16_t ZkSession::nextReply()
{
    // Reply numbers run 0, 1, 2 ... and wrap before 65535, which peers never use.
    reply_ = uint16_t(firstRequest_ ? 0 : (reply_ + 1) % 65535);
    firstRequest_ = false;
    return reply_;
}

void ZkSession::setDeadline(const QDeadlineTimer& deadline)
{
    deadline_ = deadline;
    if (link_)
        link_->setDeadline(deadline);
}

QDeadlineTimer ZkSession::answerDeadline(qint64 answerBytes) const
{
    return QDeadlineTimer(inactivityMs_ + answerBytes * 1000 / kLeastBytesPerSecond);
}

void ZkSession::oweAck(uint16_t reply)
{
    ackOwed_ = true;
    owedReply_ = reply;
}

bool ZkSession::settlesOwedAck(const Packet& packet)
{
    if (!ackOwed_ || packet.reply != owedReply_ || packet.command != AckOk)
        return false;
    ackOwed_ = false;
    return true;
}

bool ZkSession::settleOwedAck()
{
    // A terminal that takes requests only in turn would drop one sent before
    // it closed its last answer.
    const QDeadlineTimer until = answerDeadline(0);
    while (ackOwed_) {
        const std::optional<Packet> packet = link_->receive(inactivityMs_, until);
        if (!packet)
            return failWith(link_->error());
        if (packet->reply == owedReply_ && packet->command == AckOk)
            ackOwed_ = false;
    }
    return true;
}

bool ZkSession::transact(uint16_t command, const QByteArray& data, const Handler& handle,
                         const std::function<void()>& restart, qint64 answerBytes)
{
    if (!link_)
        return failWith(QStringLiteral("no hay conexión con el terminal"));
    if (!settleOwedAck())
        return false;
    const bool datagram = link_->isDatagram();
    const int attempts = datagram ? kUdpAttempts : 1;
    const uint16_t firstReply = uint16_t(firstRequest_ ? 0 : (reply_ + 1) % 65535);
    const QDeadlineTimer until = answerDeadline(answerBytes);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (restart)
            restart();
        nextReply();
        if (!link_->send(Packet{command, session_, reply_, data}))
            return failWith(link_->error());
        const int base = roundTripMs_ < 0 ? kUdpFirstWaitMs
                                          : qBound(kUdpLeastWaitMs, 4 * roundTripMs_ + 10, kUdpFirstWaitMs);
        const int wait = datagram ? qMin(inactivityMs_, base << attempt) : inactivityMs_;
        if (const std::optional<bool> answered = awaitAttempt(handle, bool(restart), firstReply, wait, until))
            return *answered;
        if (link_->broken() || until.hasExpired())
            break;
    }
    // A terminal that let every attempt go unanswered is gone; the farewell
    // requests of close() need not wait for it again.
    link_->fail(link_->error());
    return failWith(link_->error());
}

std::optional<bool> ZkSession::awaitAttempt(const Handler& handle, bool sameAttempt, uint16_t firstReply, int wait,
                                            const QDeadlineTimer& until)
{
    const bool datagram = link_->isDatagram();
    QElapsedTimer sent;
    sent.start();
    bool first = true;
    // An attempt over UDP is repeated once its answer has been silent
    // for `wait`: datagrams that answer nothing of ours do not count.
    QDeadlineTimer quiet(wait);
    for (;;) {
        const std::optional<Packet> packet = link_->receive(wait, datagram ? std::min(quiet, until) : until);
        if (!packet)
            return std::nullopt;
        // Event pushes and late answers to an earlier request are not ours.
        // A one-packet answer to an earlier attempt of this request serves;
        // the pieces of a longer answer must all answer the same attempt.
        const bool ours = sameAttempt ? packet->reply == reply_
                                      : uint16_t(packet->reply - firstReply) <= uint16_t(reply_ - firstReply);
        if (packet->command == CmdEvent || !ours)
            continue;
        quiet = QDeadlineTimer(wait);
        if (std::exchange(first, false) && packet->reply == reply_) {
            const int sample = int(sent.elapsed());
            roundTripMs_ = roundTripMs_ < 0 ? sample : (7 * roundTripMs_ + sample) / 8;
        }
        const Step step = handle(*packet);
        if (step == Step::Done)
            return true;
        if (step == Step::Fail)
            return false;
    }
}

bool ZkSession::simple(uint16_t command, const QByteArray& data, Packet& answer)
{
    return transact(command, data, [&](const Packet& p) {
        answer = p;
        return Step::Done;
    });
}

bool ZkSession::open(const QString& ip, int port)
{
    error_.clear();
    ZkLink::Opened outcome;
    const int connectMs = deadline_.isForever() ? connectMs_
                                                : int(qBound<qint64>(0, deadline_.remainingTime(), qint64(connectMs_)));
    link_ = ZkLink::openTcp(ip, port, connectMs, outcome, error_);
    if (outcome == ZkLink::Opened::Refused)
        link_ = ZkLink::openUdp(ip, port, error_);
    if (!link_)
        return false;
    link_->setDeadline(deadline_);
    error_.clear(); // a refused TCP attempt is no error once UDP is open
    session_ = 0;
    firstRequest_ = true;
    // What was learnt of the last terminal does not hold for this one.
    ackOwed_ = false;
    roundTripMs_ = -1;
    Packet answer;
    if (!simple(CmdConnect, {}, answer)) {
        link_.reset();
        return false;
    }
    if (answer.command == AckUnauth)
        return authenticate(answer.session);
    if (answer.command != AckOk) {
        error_ = QStringLiteral("el terminal rechazó la conexión");
        link_.reset();
        return false;
    }
    session_ = answer.session;
    return true;
}

bool ZkSession::authenticate(uint16_t session)
{
    session_ = session;
    if (!commKey_) {
        error_ = QStringLiteral("el terminal exige clave de comunicación (CLAVEZK en krvwin.ini)");
    } else {
        // Any salt serves; a fixed one keeps the exchange reproducible.
        Packet answer;
        if (simple(CmdAuth, scrambleCommKey(*commKey_, session, kAuthSalt), answer) && answer.command == AckOk)
            return true;
        if (error_.isEmpty())
            error_ = QStringLiteral("el terminal rechazó la clave de comunicación");
    }
    // The terminal has a session open for us: the caller closes it, keeping error_.
    return false;
}

void ZkSession::close()
{
    if (!link_)
        return;
    const QString error = error_;
    if (link_->broken() || deadline_.hasExpired()) {
        // Nothing more can be read from this stream (or waited for), but the
        // terminal may still take the exit.
        link_->send(Packet{CmdExit, session_, uint16_t((reply_ + 1) % 65535), {}});
    } else {
        const int wait = inactivityMs_;
        inactivityMs_ = qMin(inactivityMs_, kExitWaitMs);
        Packet ignored;
        simple(CmdExit, {}, ignored);
        inactivityMs_ = wait;
    }
    link_.reset();
    error_ = error;
}

} // namespace zk
