#include "platform/zk/ZkClient.h"
#include <algorithm>
#include <utility>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtGlobal>
#include "platform/zk/ZkCommKey.h"
#include "support/Ansi.h"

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
// A silent UDP terminal is asked again after a few of its round trips (at
// most 250 ms, at least 40), then after twice as long each time, up to the
// inactivity time-out.
constexpr int kUdpAttempts = 6;
constexpr int kUdpFirstWaitMs = 250;
constexpr int kUdpLeastWaitMs = 40;
// A piece of a chunk that comes incomplete this many times in a row ends the reading.
constexpr int kUdpPieceAttempts = 10;
// A chunk asked for before the terminal closed its previous answer must be
// answered this soon after that close; otherwise the terminal takes requests
// only in turn and is asked again.
constexpr int kTurnGraceMs = 1000;
constexpr int kExitWaitMs = 2000;
// The slowest terminal waited for: an answer may take, beyond the silence
// time-out, the time its bytes need at this rate (a 1 KiB datagram every
// eighth of a second), and not a moment more.
constexpr qint64 kLeastBytesPerSecond = 8192;
constexpr uint8_t kAuthSalt = 50;
// Buffered reads: flag 1, sub-command (13 punches, 9 users), function (5 users), no extension.
const QByteArray kAttendanceRequest("\x01\x0d\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11);
const QByteArray kUsersRequest("\x01\x09\x00\x05\x00\x00\x00\x00\x00\x00\x00", 11);
}

ZkClient::ZkClient(int connectMs, int inactivityMs)
    : connectMs_(connectMs), inactivityMs_(inactivityMs), tcpChunk_(kTcpLargeChunk), udpPiece_(kUdpChunk)
{
}

ZkClient::~ZkClient()
{
    disconnect();
}

bool ZkClient::failWith(const QString& why)
{
    error_ = why;
    return false;
}

uint16_t ZkClient::nextReply()
{
    // Reply numbers run 0, 1, 2 ... and wrap before 65535, which peers never use.
    reply_ = uint16_t(firstRequest_ ? 0 : (reply_ + 1) % 65535);
    firstRequest_ = false;
    return reply_;
}

void ZkClient::setDeadline(const QDeadlineTimer& deadline)
{
    deadline_ = deadline;
    if (link_)
        link_->setDeadline(deadline);
}

QDeadlineTimer ZkClient::answerDeadline(qint64 answerBytes) const
{
    return QDeadlineTimer(inactivityMs_ + answerBytes * 1000 / kLeastBytesPerSecond);
}

bool ZkClient::settleOwedAck()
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

bool ZkClient::transact(uint16_t command, const QByteArray& data, const Handler& handle,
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
        QElapsedTimer sent;
        sent.start();
        bool first = true;
        // An attempt over UDP is repeated once its answer has been silent
        // for `wait`: datagrams that answer nothing of ours do not count.
        QDeadlineTimer quiet(wait);
        for (;;) {
            const std::optional<Packet> packet = link_->receive(wait, datagram ? std::min(quiet, until) : until);
            if (!packet)
                break;
            // Event pushes and late answers to an earlier request are not ours.
            // A one-packet answer to an earlier attempt of this request serves;
            // the pieces of a longer answer must all answer the same attempt.
            const bool ours = restart ? packet->reply == reply_ : uint16_t(packet->reply - firstReply) <= uint16_t(reply_ - firstReply);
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
        if (link_->broken() || until.hasExpired())
            break;
    }
    // A terminal that let every attempt go unanswered is gone; the farewell
    // requests of disconnect() need not wait for it again.
    link_->fail(link_->error());
    return failWith(link_->error());
}

bool ZkClient::simple(uint16_t command, const QByteArray& data, Packet& answer)
{
    return transact(command, data, [&](const Packet& p) {
        answer = p;
        return Step::Done;
    });
}

bool ZkClient::connectNet(const QString& ip, int port)
{
    disconnect();
    error_.clear();
    ZkLink::Opened outcome;
    const int connectMs = deadline_.isForever() ? connectMs_ : int(qBound<qint64>(0, deadline_.remainingTime(), qint64(connectMs_)));
    link_ = ZkLink::openTcp(ip, port, connectMs, outcome, error_);
    if (outcome == ZkLink::Opened::Refused)
        link_ = ZkLink::openUdp(ip, port, error_);
    if (!link_)
        return false;
    link_->setDeadline(deadline_);
    error_.clear();  // a refused TCP attempt is no error once UDP is open
    session_ = 0;
    firstRequest_ = true;
    // What was learnt of the last terminal does not hold for this one.
    ackOwed_ = strictTurn_ = false;
    tcpChunk_ = kTcpLargeChunk;
    udpPiece_ = kUdpChunk;
    udpClean_ = 0;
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

bool ZkClient::authenticate(uint16_t session)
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
    disconnect();  // the terminal has a session open for us; keeps error_
    return false;
}

bool ZkClient::getDeviceTime(int, QDateTime& wallClock)
{
    Packet answer;
    if (!simple(CmdGetTime, {}, answer))
        return false;
    if (answer.command != AckOk || answer.data.size() < 4)
        return failWith(QStringLiteral("el terminal no informa su hora"));
    const WallTime t = decodeTime(readU32(answer.data, 0));
    if (!isValidTime(t))
        return failWith(QStringLiteral("el terminal informa una hora imposible"));
    wallClock = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    return true;
}

bool ZkClient::setDeviceTime(int, const QDateTime& wallClock)
{
    const QDate d = wallClock.date();
    const QTime t = wallClock.time();
    const WallTime w{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    if (!isValidTime(w))
        return failWith(QStringLiteral("hora fuera del rango del terminal"));
    QByteArray data;
    appendU32(data, encodeTime(w));
    Packet answer;
    if (!simple(CmdSetTime, data, answer))
        return false;
    if (answer.command != AckOk)
        return failWith(QStringLiteral("el terminal no aceptó la hora"));
    // The terminal shows and stamps with the new time only after a refresh.
    if (!simple(CmdRefreshData, {}, answer))
        return false;
    return true;
}

bool ZkClient::readSerial(int, QString& serial)
{
    Packet answer;
    if (!simple(CmdOptionsRead, QByteArrayLiteral("~SerialNumber\0"), answer))
        return false;
    if (answer.command != AckOk)
        return failWith(QStringLiteral("el terminal no informa su número de serie"));
    QByteArray text = answer.data;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return failWith(QStringLiteral("respuesta de número de serie sin valor"));
    serial = Ansi::decode(text.mid(eq + 1));
    return true;
}

void ZkClient::dropLog()
{
    log_.reset();
    users_.clear();
    recordSize_ = 0;
    total_ = fetched_ = 0;
    walkFailed_ = false;
    // An answer still on its way is passed over by the next request.
    pending_.reset();
}

void ZkClient::releaseBuffer()
{
    if (!bufferHeld_ || !link_ || link_->broken())
        return;
    bufferHeld_ = false;
    Packet ignored;
    simple(CmdFreeData, {}, ignored);
}

bool ZkClient::prepareBuffer(const QByteArray& request, qint64& total, QByteArray& direct, bool& hasDirect)
{
    hasDirect = false;
    const bool ok = transact(CmdPrepareBuffer, request, [&](const Packet& p) {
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
        failWith(QStringLiteral("el terminal no preparó los datos pedidos"));
        return Step::Fail;
    });
    bufferHeld_ = ok;
    return ok;
}

bool ZkClient::readUsers(qint64 count)
{
    users_.clear();
    qint64 total = 0;
    QByteArray set;
    bool hasDirect = false;
    if (!prepareBuffer(kUsersRequest, total, set, hasDirect))
        return false;
    while (!hasDirect && set.size() < total) {
        QByteArray chunk;
        const qint64 length = qMin(chunkSize(), total - set.size());
        if (!readChunk(set.size(), length, chunk, set.size() + length < total))
            return false;
        set += chunk;
    }
    releaseBuffer();
    const int size = detectUserSize(total, count);
    if (!size || set.size() < 4 || readU32(set, 0) != uint32_t(set.size() - 4))
        return failWith(QStringLiteral("lista de usuarios ilegible (%1 bytes para %2 usuarios)").arg(total).arg(count));
    for (qsizetype at = 4; at + size <= set.size(); at += size)
        if (const auto user = decodeUser(QByteArrayView(set).sliced(at, size), size))
            users_.insert(QString::number(user->number), user->employee);
    return true;
}

qint64 ZkClient::chunkSize() const
{
    return link_ && link_->isDatagram() ? kUdpChunk : tcpChunk_;
}

bool ZkClient::prepareLog(QByteArray& first, qint64 count)
{
    bool hasDirect = false;
    if (!prepareBuffer(kAttendanceRequest, total_, first, hasDirect))
        return false;
    // A total the count cannot hold in any layout is not a log to walk: its
    // records past what the count holds would be garbage, without end.
    if (total_ > largestLog(count)) {
        releaseBuffer();
        return failWith(QStringLiteral("registro de marcaciones excesivo (%1 bytes para %2 marcaciones)")
                            .arg(total_).arg(count));
    }
    // The first chunk is a standard one, whatever the terminal's limit: it is
    // judged before the rest is asked for, and a drop later keeps it.
    const qint64 length = qMin(link_->isDatagram() ? kUdpChunk : kTcpChunk, total_);
    return hasDirect || readChunk(0, length, first, length < total_);
}

int ZkClient::recordSizeOf(const QByteArray& first, qint64 count) const
{
    return chooseRecordSize(total_, count, QByteArrayView(first).sliced(qMin<qsizetype>(4, first.size())));
}

bool ZkClient::loadLog(int)
{
    error_.clear();
    releaseBuffer();
    dropLog();
    Packet sizes;
    if (!simple(CmdFreeSizes, {}, sizes))
        return false;
    if (sizes.command != AckOk || sizes.data.size() < 36)
        return failWith(QStringLiteral("el terminal no informa cuántas marcaciones tiene"));
    const qint64 users = readU32(sizes.data, 16);
    const qint64 count = readU32(sizes.data, 32);
    if (count == 0) {
        // Nothing to read; the terminal need not prepare a buffer for an empty log.
        total_ = fetched_ = 4;
        recordSize_ = 40;
        log_.emplace(total_, recordSize_);
        log_->feed(QByteArray(4, '\0'));
        return true;
    }
    // The size is judged by the first records themselves, since a terminal's
    // count can be wrong: nothing of a log that no size reads is used.
    QByteArray first;
    if (!prepareLog(first, count))
        return false;
    recordSize_ = recordSizeOf(first, count);
    if (recordSize_ == 8) {
        // These records name users by the terminal's internal number: the user
        // list turns it into the employee code. The log is prepared again after it.
        releaseBuffer();
        if (!readUsers(users) || !prepareLog(first, count))
            return false;
        recordSize_ = recordSizeOf(first, count);
    }
    if (!recordSize_) {
        releaseBuffer();
        return failWith(QStringLiteral("registro de marcaciones ilegible (%1 bytes para %2 marcaciones)")
                            .arg(total_).arg(count));
    }
    log_.emplace(total_, recordSize_);
    fetched_ = first.size();
    if (!log_->feed(std::move(first), &error_)) {
        dropLog();
        releaseBuffer();
        return false;
    }
    prefetch();
    return true;
}

QByteArray ZkClient::chunkRequest(qint64 offset, qint64 length)
{
    QByteArray request;
    appendU32(request, uint32_t(offset));
    appendU32(request, uint32_t(length));
    return request;
}

bool ZkClient::readUdpChunk(qint64 offset, qint64 length, QByteArray& chunk)
{
    chunk.clear();
    int failures = 0;
    while (chunk.size() < length) {
        const qint64 want = qMin(udpPiece_, length - chunk.size());
        QByteArray piece;
        bool refused = false;
        const bool answered = transact(CmdReadBuffer, chunkRequest(offset + chunk.size(), want),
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
            return failWith(QStringLiteral("el terminal rechazó la lectura del bloque en %1").arg(offset));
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
            return failWith(QStringLiteral("bloque incompleto en %1: %2 de %3 bytes")
                                .arg(offset + chunk.size()).arg(piece.size()).arg(want));
    }
    return true;
}

bool ZkClient::requestChunk(qint64 offset, qint64 length)
{
    pending_ = PendingChunk{offset, length, nextReply(), ackOwed_};
    if (!link_->send(Packet{CmdReadBuffer, session_, pending_->reply, chunkRequest(offset, length)}))
        return failWith(link_->error());
    return true;
}

bool ZkClient::receiveChunk(QByteArray& chunk, bool waitForAck)
{
    const qint64 asked = pending_->length;
    const qint64 offset = pending_->offset;
    if (!receiveAnswer(chunk, waitForAck))
        return false;
    if (chunk.isEmpty())
        return failWith(QStringLiteral("el terminal no envió el bloque en %1").arg(offset));
    // A shorter chunk than asked (the terminal's own limit) sets the size of the next ones.
    if (chunk.size() < asked)
        tcpChunk_ = chunk.size();
    return true;
}

bool ZkClient::receiveAnswer(QByteArray& chunk, bool waitForAck)
{
    chunk.clear();
    bool prepared = false;
    qint64 expected = pending_->length;
    bool answered = false;
    std::optional<QDeadlineTimer> grace;
    QDeadlineTimer until = answerDeadline(pending_->length);
    for (;;) {
        const std::optional<Packet> packet = link_->receive(inactivityMs_, grace ? std::min(*grace, until) : until, !grace);
        if (!packet) {
            if (!grace || link_->broken() || until.hasExpired()) {
                link_->fail(link_->error());
                return failWith(link_->error());
            }
            // The request went out before the terminal had closed its last
            // answer, and it was dropped: from now on one request at a time.
            strictTurn_ = true;
            grace.reset();
            if (!requestChunk(pending_->offset, pending_->length))
                return false;
            until = answerDeadline(pending_->length);
            continue;
        }
        if (packet->command == CmdEvent)
            continue;
        if (packet->reply != pending_->reply) {
            if (ackOwed_ && packet->reply == owedReply_ && packet->command == AckOk) {
                ackOwed_ = false;
                if (pending_->early && !answered)
                    grace = QDeadlineTimer(qMin(kTurnGraceMs, inactivityMs_));
            }
            continue;
        }
        answered = true;
        grace.reset();
        switch (packet->command) {
        case CmdPrepareData:
            prepared = true;
            // A terminal may give less than asked; it says how much.
            if (packet->data.size() >= 4 && readU32(packet->data, 0) < uint32_t(expected))
                expected = readU32(packet->data, 0);
            continue;
        case CmdData:
            if (chunk.isEmpty())
                chunk.reserve(expected);
            chunk += packet->data;
            if (chunk.size() > expected)
                return failWith(QStringLiteral("el terminal envió más datos de los anunciados en %1").arg(pending_->offset));
            if (!prepared) {
                // A chunk sent as one DATA packet without announcement is complete.
                pending_.reset();
                return true;
            }
            if (chunk.size() == expected && !waitForAck) {
                ackOwed_ = true;
                owedReply_ = pending_->reply;
                pending_.reset();
                return true;
            }
            continue;
        case AckOk:
            if (!prepared && chunk.isEmpty())
                continue;
            pending_.reset();
            return true;
        default:
            if (!prepared && chunk.isEmpty() && pending_->length > kTcpChunk) {
                // Too large a chunk for this terminal: the standard one serves.
                tcpChunk_ = kTcpChunk;
                if (!requestChunk(pending_->offset, qMin(kTcpChunk, pending_->length)))
                    return false;
                until = answerDeadline(pending_->length);
                expected = pending_->length;
                answered = false;
                continue;
            }
            return failWith(QStringLiteral("el terminal rechazó la lectura del bloque en %1").arg(pending_->offset));
        }
    }
}

bool ZkClient::readChunk(qint64 offset, qint64 length, QByteArray& chunk, bool more)
{
    if (link_->isDatagram())
        return readUdpChunk(offset, length, chunk);
    return settleOwedAck() && requestChunk(offset, length) && receiveChunk(chunk, strictTurn_ || !more);
}

void ZkClient::prefetch()
{
    // The next chunk is asked for while this one is walked, and before the
    // terminal's closing acknowledgement: a terminal that holds small
    // packets back until its data are acknowledged sends it with the answer.
    if (link_->isDatagram() || strictTurn_ || pending_ || fetched_ >= total_)
        return;
    if (!requestChunk(fetched_, qMin(chunkSize(), total_ - fetched_)))
        walkFailed_ = true;
}

bool ZkClient::fetchNext()
{
    QByteArray chunk;
    bool ok;
    if (pending_) {
        ok = receiveChunk(chunk, strictTurn_ || pending_->offset + pending_->length >= total_);
    } else {
        const qint64 length = qMin(chunkSize(), total_ - fetched_);
        ok = readChunk(fetched_, length, chunk, fetched_ + length < total_);
    }
    const qsizetype size = chunk.size();
    if (!ok || !log_->feed(std::move(chunk), &error_))
        return false;
    fetched_ += size;
    prefetch();
    return !walkFailed_;
}

bool ZkClient::nextRecord(int machine, Reloj::Marcacion& record)
{
    if (!nextRecordBytes(machine, record, employee_))
        return false;
    record.empleado = Ansi::decode(employee_);
    return true;
}

bool ZkClient::nextRecordBytes(int, Reloj::Marcacion& record, QByteArray& employee)
{
    if (walkFailed_)
        return false;
    if (!log_) {
        if (error_.isEmpty())
            error_ = QStringLiteral("el registro de marcaciones no está cargado");
        return false;
    }
    for (;;) {
        const QByteArrayView bytes = log_->nextRecord();
        if (!bytes.isEmpty()) {
            if (decodeRecordBytes(bytes, recordSize_, record, employee)) {
                record.empleado.clear();
                // A number missing from the list (a user deleted since) is kept as it is.
                if (recordSize_ == 8)
                    if (const auto user = users_.constFind(QString::fromLatin1(employee)); user != users_.cend())
                        employee = Ansi::encode(user.value());
                return true;
            }
            continue;
        }
        if (fetched_ == total_) {
            releaseBuffer();
            dropLog();
            return false;
        }
        if (walkFailed_ || !fetchNext()) {
            walkFailed_ = true;
            return false;
        }
    }
}

void ZkClient::disconnect()
{
    if (!link_)
        return;
    const QString error = error_;  // the reason a walk failed outlives the farewell
    releaseBuffer();
    dropLog();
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
