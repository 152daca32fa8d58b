#include "platform/zk/ZkLogWalk.h"
#include <utility>
#include <QtGlobal>
#include "support/Ansi.h"

namespace zk {

namespace {
// Buffered reads: flag 1, sub-command (13 punches, 9 users), function (5 users), no extension.
const QByteArray kAttendanceRequest("\x01\x0d\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11);
const QByteArray kUsersRequest("\x01\x09\x00\x05\x00\x00\x00\x00\x00\x00\x00", 11);
} // namespace

ZkLogWalk::ZkLogWalk(ZkSession& session, ZkChunkTransfer& chunks) : session_(session), chunks_(chunks) {}

void ZkLogWalk::drop()
{
    log_.reset();
    users_.clear();
    recordSize_ = 0;
    total_ = fetched_ = 0;
    walkFailed_ = false;
    // An answer still on its way is passed over by the next request.
    chunks_.forgetPending();
}

bool ZkLogWalk::readUsers(qint64 count)
{
    users_.clear();
    qint64 total = 0;
    QByteArray set;
    bool hasDirect = false;
    if (!chunks_.prepareBuffer(kUsersRequest, total, set, hasDirect))
        return false;
    while (!hasDirect && set.size() < total) {
        QByteArray chunk;
        const qint64 length = qMin(chunks_.chunkSize(), total - set.size());
        if (!chunks_.readChunk(set.size(), length, chunk, set.size() + length < total))
            return false;
        set += chunk;
    }
    chunks_.releaseBuffer();
    const int size = detectUserSize(total, count);
    if (!size || set.size() < 4 || readU32(set, 0) != uint32_t(set.size() - 4))
        return session_.failWith(
            QStringLiteral("lista de usuarios ilegible (%1 bytes para %2 usuarios)").arg(total).arg(count));
    for (qsizetype at = 4; at + size <= set.size(); at += size)
        if (const auto user = decodeUser(QByteArrayView(set).sliced(at, size), size))
            users_.insert(QString::number(user->number), user->employee);
    return true;
}

bool ZkLogWalk::prepareLog(QByteArray& first, qint64 count)
{
    bool hasDirect = false;
    if (!chunks_.prepareBuffer(kAttendanceRequest, total_, first, hasDirect))
        return false;
    // A total the count cannot hold in any layout is not a log to walk: its
    // records past what the count holds would be garbage, without end.
    if (total_ > largestLog(count)) {
        chunks_.releaseBuffer();
        return session_.failWith(
            QStringLiteral("registro de marcaciones excesivo (%1 bytes para %2 marcaciones)").arg(total_).arg(count));
    }
    // The first chunk is a standard one, whatever the terminal's limit: it is
    // judged before the rest is asked for, and a drop later keeps it.
    const qint64 length = qMin(chunks_.standardChunkSize(), total_);
    return hasDirect || chunks_.readChunk(0, length, first, length < total_);
}

int ZkLogWalk::recordSizeOf(const QByteArray& first, qint64 count) const
{
    return chooseRecordSize(total_, count, QByteArrayView(first).sliced(qMin<qsizetype>(4, first.size())));
}

bool ZkLogWalk::load()
{
    session_.error().clear();
    chunks_.releaseBuffer();
    drop();
    Packet sizes;
    if (!session_.simple(CmdFreeSizes, {}, sizes))
        return false;
    if (sizes.command != AckOk || sizes.data.size() < 36)
        return session_.failWith(QStringLiteral("el terminal no informa cuántas marcaciones tiene"));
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
        chunks_.releaseBuffer();
        if (!readUsers(users) || !prepareLog(first, count))
            return false;
        recordSize_ = recordSizeOf(first, count);
    }
    if (!recordSize_) {
        chunks_.releaseBuffer();
        return session_.failWith(
            QStringLiteral("registro de marcaciones ilegible (%1 bytes para %2 marcaciones)").arg(total_).arg(count));
    }
    log_.emplace(total_, recordSize_);
    fetched_ = first.size();
    if (!log_->feed(std::move(first), &session_.error())) {
        drop();
        chunks_.releaseBuffer();
        return false;
    }
    prefetch();
    return true;
}

void ZkLogWalk::prefetch()
{
    // The next chunk is asked for while this one is walked, and before the
    // terminal's closing acknowledgement: a terminal that holds small
    // packets back until its data are acknowledged sends it with the answer.
    if (session_.usesUdp() || chunks_.strictTurn() || chunks_.pending() || fetched_ >= total_)
        return;
    if (!chunks_.requestChunk(fetched_, qMin(chunks_.chunkSize(), total_ - fetched_)))
        walkFailed_ = true;
}

bool ZkLogWalk::fetchNext()
{
    QByteArray chunk;
    bool ok;
    if (const auto& pending = chunks_.pending()) {
        ok = chunks_.receiveChunk(chunk, chunks_.strictTurn() || pending->offset + pending->length >= total_);
    } else {
        const qint64 length = qMin(chunks_.chunkSize(), total_ - fetched_);
        ok = chunks_.readChunk(fetched_, length, chunk, fetched_ + length < total_);
    }
    const qsizetype size = chunk.size();
    if (!ok || !log_->feed(std::move(chunk), &session_.error()))
        return false;
    fetched_ += size;
    prefetch();
    return !walkFailed_;
}

bool ZkLogWalk::nextRecord(Reloj::Marcacion& record)
{
    if (!nextRecordBytes(record, employee_))
        return false;
    record.empleado = Ansi::decode(employee_);
    return true;
}

bool ZkLogWalk::nextRecordBytes(Reloj::Marcacion& record, QByteArray& employee)
{
    if (walkFailed_)
        return false;
    if (!log_) {
        if (session_.error().isEmpty())
            session_.error() = QStringLiteral("el registro de marcaciones no está cargado");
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
            chunks_.releaseBuffer();
            drop();
            return false;
        }
        if (walkFailed_ || !fetchNext()) {
            walkFailed_ = true;
            return false;
        }
    }
}

} // namespace zk
