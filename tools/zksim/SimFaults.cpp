/*
 * Alters the punch log in two stages: resetClock rewrites punches before they are serialised,
 * while spoilDataset works on the finished bytes, a 4-byte count followed by fixed-size records.
 * announcedSize and logBytes then answer for the result, filling the stretch between the real end
 * and the announced one. Random bytes are seeded from an option or an offset, so the same run
 * serves the same data.
 */
#include "tools/zksim/SimFaults.h"
#include <QRandomGenerator>
#include "platform/zk/ZkPacket.h"
#include "tools/zksim/SimServer.h"

namespace {

constexpr qint64 kUptimeAtReset = 7 * 3600;

QByteArray randomBytes(quint64 seed, qint64 length)
{
    QRandomGenerator random{quint32(seed)};
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

void resetClock(SimLog& log, int count)
{
    const qsizetype first = qMax<qsizetype>(0, log.punches.size() - count);
    // A count of zero or less changes nothing; one larger than the log covers the whole log.
    if (first >= log.punches.size())
        return;
    const QDateTime zero(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // Copied before the loop, which overwrites this very punch first; read later, it would give
    // gaps measured from 2000.
    const QDateTime resetAt(log.punches[first].date, log.punches[first].time, Qt::UTC);
    for (qsizetype i = first; i < log.punches.size(); ++i) {
        SimPunch& p = log.punches[i];
        const QDateTime stamped = zero.addSecs(kUptimeAtReset + resetAt.secsTo(QDateTime(p.date, p.time, Qt::UTC)));
        p.date = stamped.date();
        p.time = stamped.time();
    }
}

void spoilDataset(const SimOptions& options, QByteArray& dataset)
{
    // With 40-byte records and garbageAfter 2 the damage starts at 4 + 2 * 40 = 84, so the count
    // prefix stays intact.
    const qint64 from = 4 + qint64(qMax(options.garbageAfter, 0)) * options.recordSize;
    if (options.garbageAfter >= 0 && from < dataset.size())
        dataset.replace(from, dataset.size() - from, randomBytes(quint64(options.garbageAfter), dataset.size() - from));
    if (options.overstate > 0) {
        QByteArray prefix;
        zk::appendU32(prefix, uint32_t(options.overstate - 4));
        dataset.replace(0, 4, prefix);
    }
}

qint64 announcedSize(const SimOptions& options, const QByteArray& dataset)
{
    return options.overstate > 0 ? options.overstate : dataset.size();
}

QByteArray logBytes(const SimOptions& options, const QByteArray& dataset, qint64 offset, qint64 length)
{
    QByteArray bytes = dataset.mid(offset, length);
    const qint64 end = qMin(offset + length, announcedSize(options, dataset));
    if (offset + bytes.size() < end)
        bytes += randomBytes(quint64(offset), end - offset - bytes.size());
    return bytes;
}
