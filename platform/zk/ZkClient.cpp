#include "platform/zk/ZkClient.h"
#include <QtGlobal>
#include "platform/zk/ZkCommKey.h"
#include "support/Ansi.h"
#include "support/Clock.h"

namespace zk {

namespace {
constexpr qint64 kTcpChunk = 65472;
constexpr qint64 kUdpChunk = 16384;
constexpr int kUdpAttempts = 3;
constexpr int kExitWaitMs = 2000;
constexpr uint8_t kAuthSalt = 50;
// Buffered reads: flag 1, sub-command (13 punches, 9 users), function (5 users), no extension.
const QByteArray kAttendanceRequest("\x01\x0d\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11);
const QByteArray kUsersRequest("\x01\x09\x00\x05\x00\x00\x00\x00\x00\x00\x00", 11);
}

ZkClient::ZkClient(int connectMs, int inactivityMs) : connectMs_(connectMs), inactivityMs_(inactivityMs) {}

ZkClient::~ZkClient()
{
    disconnect();
}

bool ZkClient::failWith(const QString& why)
{
    error_ = why;
    return false;
}

bool ZkClient::transact(uint16_t command, const QByteArray& data, const Handler& handle)
{
    if (!link_)
        return failWith(QStringLiteral("no hay conexión con el terminal"));
    const int attempts = link_->isDatagram() ? kUdpAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Reply numbers run 0, 1, 2 ... and wrap before 65535, which peers never use.
        reply_ = firstRequest_ ? 0 : uint16_t((reply_ + 1) % 65535);
        firstRequest_ = false;
        if (!link_->send(Packet{command, session_, reply_, data}))
            return failWith(link_->error());
        for (;;) {
            const std::optional<Packet> packet = link_->receive(inactivityMs_);
            if (!packet)
                break;
            // Event pushes and late answers to an earlier request are not ours.
            if (packet->command == CmdEvent || packet->reply != reply_)
                continue;
            const Step step = handle(*packet);
            if (step == Step::Done)
                return true;
            if (step == Step::Fail)
                return false;
        }
        if (link_->broken())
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
    link_ = ZkLink::openTcp(ip, port, connectMs_, outcome, error_);
    if (outcome == ZkLink::Opened::Refused)
        link_ = ZkLink::openUdp(ip, port, error_);
    if (!link_)
        return false;
    error_.clear();  // a refused TCP attempt is no error once UDP is open
    session_ = 0;
    firstRequest_ = true;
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
        if (!readChunk(set.size(), qMin(chunkSize(), total - set.size()), chunk))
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
    return link_ && link_->isDatagram() ? kUdpChunk : kTcpChunk;
}

bool ZkClient::prepareLog(QByteArray& first)
{
    bool hasDirect = false;
    if (!prepareBuffer(kAttendanceRequest, total_, first, hasDirect))
        return false;
    return hasDirect || readChunk(0, qMin(chunkSize(), total_), first);
}

int ZkClient::recordSizeOf(const QByteArray& first, qint64 count) const
{
    // A clock set years ahead is the terminal's business; decades ahead is garbage.
    const int latestYear = support::clock().now().date().year() + 1;
    return chooseRecordSize(total_, count, QByteArrayView(first).sliced(qMin<qsizetype>(4, first.size())),
                            latestYear);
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
    if (!prepareLog(first))
        return false;
    recordSize_ = recordSizeOf(first, count);
    if (recordSize_ == 8) {
        // These records name users by the terminal's internal number: the user
        // list turns it into the employee code. The log is prepared again after it.
        releaseBuffer();
        if (!readUsers(users) || !prepareLog(first))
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
    if (!log_->feed(first, &error_)) {
        dropLog();
        releaseBuffer();
        return false;
    }
    return true;
}

bool ZkClient::readChunk(qint64 offset, qint64 length, QByteArray& chunk)
{
    QByteArray request;
    appendU32(request, uint32_t(offset));
    appendU32(request, uint32_t(length));
    bool prepared = false;
    const int attempts = link_ && link_->isDatagram() ? kUdpAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        chunk.clear();
        prepared = false;
        const bool ok = transact(CmdReadBuffer, request, [&](const Packet& p) {
            switch (p.command) {
            case CmdPrepareData:
                prepared = true;
                return Step::More;
            case CmdData:
                chunk += p.data;
                // A chunk sent as one DATA packet without announcement is complete.
                return prepared ? Step::More : Step::Done;
            case AckOk:
                return prepared ? Step::Done : Step::More;
            default:
                failWith(QStringLiteral("el terminal rechazó la lectura del bloque en %1").arg(offset));
                return Step::Fail;
            }
        });
        if (!ok)
            return false;
        if (chunk.size() == length)
            return true;
    }
    return failWith(QStringLiteral("bloque incompleto en %1: %2 de %3 bytes").arg(offset).arg(chunk.size()).arg(length));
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
        const qint64 length = qMin(chunkSize(), total_ - fetched_);
        QByteArray chunk;
        if (!readChunk(fetched_, length, chunk) || !log_->feed(chunk, &error_)) {
            walkFailed_ = true;
            return false;
        }
        fetched_ += length;
    }
}

void ZkClient::disconnect()
{
    if (!link_)
        return;
    const QString error = error_;  // the reason a walk failed outlives the farewell
    releaseBuffer();
    dropLog();
    if (link_->broken()) {
        // Nothing more can be read from this stream, but the terminal may still take the exit.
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
