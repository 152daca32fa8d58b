/*
 * Holds punches in memory and turns them into the byte blocks a terminal serves. load or generate
 * fills the list, fits checks it against a record size, and dataset and users then serialise it.
 * Those two do not check their input, so fits has to pass first with the same record size. Both
 * take user numbers from userNumbers, which is what ties a punch record to its user record.
 */
#include "tools/zksim/SimLog.h"
#include <QFile>
#include <QRandomGenerator>
#include "platform/zk/ZkPacket.h"
#include "platform/zk/ZkRecords.h"

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
} // namespace

// Appends to log without clearing it and stops at the first bad line, so a failed load leaves the
// punches before that line in place.
bool SimLog::load(const QString& path, SimLog& log, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    int lineNo = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        ++lineNo;
        // Blank lines are skipped but still counted, so an error names the line as an editor shows
        // it.
        if (line.isEmpty())
            continue;
        const QStringList f = line.split(',');
        SimPunch p;
        bool ok[3] = {false, false, false};
        if (f.size() == 5) {
            p.employee = f[0].trimmed();
            const QStringList stamp = f[1].trimmed().split(' ');
            // Two spaces between date and time give three parts; date and time then stay invalid
            // and the check below rejects the line.
            if (stamp.size() == 2) {
                p.date = QDate::fromString(stamp[0], kDateFormat);
                p.time = QTime::fromString(stamp[1], kTimeFormat);
            }
            p.verification = f[2].toInt(&ok[0]);
            p.entryExit = f[3].toInt(&ok[1]);
            p.workCode = f[4].toInt(&ok[2]);
        }
        if (f.size() != 5 || p.employee.isEmpty() || !p.date.isValid() || !p.time.isValid() || !ok[0] || !ok[1]
            || !ok[2]) {
            error = QStringLiteral("%1:%2: expected employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit,work code")
                        .arg(path)
                        .arg(lineNo);
            return false;
        }
        log.punches.append(p);
    }
    return true;
}

SimLog SimLog::generate(int count, quint32 seed, QDate until)
{
    QRandomGenerator random(seed);
    SimLog log;
    const QDate first = until.addDays(-90);
    // Both end days count: 90 days back plus the day of until itself makes 91.
    const qint64 span = 91 * 86400;
    // For 1000 punches step is 7862, and each gap below is 1 to 15723 seconds, 7862 on average.
    // The floor of 1 keeps the bound passed to random at 1 or more when there are more punches
    // than seconds.
    const qint64 step = count > 0 ? qMax<qint64>(1, span / count) : 1;
    qint64 t = 0; // seconds since the first day's midnight
    static const int verifications[] = {1, 15, 3, 4};
    for (int i = 0; i < count; ++i) {
        // Random gaps of `step` on average; the last punches stay within the
        // last day, as a terminal's log ends at its clock's present.
        t = qMin(t + 1 + qint64(random.bounded(quint32(2 * step - 1))), span - 1);
        SimPunch p;
        // The order and number of random draws decide the log for a seed; adding or moving one
        // changes every log generated after it.
        p.employee = QString::number(1001 + random.bounded(36));
        p.date = first.addDays(t / 86400);
        p.time = QTime::fromMSecsSinceStartOfDay(int(t % 86400) * 1000);
        p.verification = verifications[random.bounded(4)];
        p.entryExit = int(random.bounded(2));
        log.punches.append(p);
    }
    return log;
}

bool SimLog::save(const QString& path, QString& error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Writes the field order and the date and time formats that load parses, so both must change
    // together.
    for (const SimPunch& p : punches)
        file.write(QStringLiteral("%1,%2,%3,%4,%5\n")
                       .arg(p.employee, p.date.toString(kDateFormat) + ' ' + p.time.toString(kTimeFormat))
                       .arg(p.verification)
                       .arg(p.entryExit)
                       .arg(p.workCode)
                       .toLatin1());
    return true;
}

bool SimLog::fits(int recordSize, QString& error) const
{
    for (const SimPunch& p : punches) {
        const QDate& d = p.date;
        if (d.year() < 2000 || d.year() > 2099) {
            error = QStringLiteral("punch of %1 outside 2000-2099").arg(p.employee);
            return false;
        }
        bool numeric = false;
        const qulonglong id = p.employee.toULongLong(&numeric);
        // Wide records hold the employee code as text of up to 24 characters. The others need a
        // number that fits the u32 written by dataset or users: 4294967295 passes, 4294967296 does
        // not.
        const bool ok = recordSize >= 40   ? p.employee.size() <= 24
                        : recordSize == 16 ? numeric && id <= 0xFFFFFFFFull
                                           : numeric && id <= 0xFFFFFFFFull;
        if (!ok) {
            error = QStringLiteral("employee %1 does not fit a %2-byte record").arg(p.employee).arg(recordSize);
            return false;
        }
    }
    // User numbers are 16 bits wide; the 65536th would wrap to 0, and users would then index its
    // list at -1.
    if (userCount() > 0xFFFF) {
        error = QStringLiteral("more than 65535 employees");
        return false;
    }
    return true;
}

// The map is sorted by employee code while its values follow first appearance: punches by B, A, B
// give B = 1 and A = 2, yet iteration visits A first.
QMap<QString, uint16_t> SimLog::userNumbers() const
{
    QMap<QString, uint16_t> numbers;
    for (const SimPunch& p : punches)
        if (!numbers.contains(p.employee))
            numbers.insert(p.employee, uint16_t(numbers.size() + 1));
    return numbers;
}

int SimLog::userCount() const
{
    return int(userNumbers().size());
}

QByteArray SimLog::users(int recordSize) const
{
    const QMap<QString, uint16_t> numbers = userNumbers();
    const int size = recordSize >= 40 ? 72 : 28;
    QByteArray out;
    zk::appendU32(out, uint32_t(numbers.size() * size));
    QList<QByteArray> records(numbers.size());
    for (auto it = numbers.begin(); it != numbers.end(); ++it) {
        QByteArray r(size, '\0');
        r[0] = char(it.value() & 0xFF);
        r[1] = char(it.value() >> 8);
        r[2] = 0; // ordinary user
        if (size == 72) {
            // The codes must stay within 24 characters: at offset 48 that fills the record exactly
            // to byte 71, and a longer one would lengthen it and shift every record after it.
            r.replace(11, it.key().size(), it.key().toLatin1()); // name: the code will do
            r.replace(48, it.key().size(), it.key().toLatin1());
        } else {
            QByteArray id;
            zk::appendU32(id, uint32_t(it.key().toULongLong()));
            r.replace(24, 4, id);
        }
        // Iteration runs in code order, so each record goes into the slot of its number to restore
        // the order of first punch.
        records[it.value() - 1] = r;
    }
    for (const QByteArray& r : records)
        out += r;
    return out;
}

QByteArray SimLog::dataset(int recordSize) const
{
    QByteArray out;
    out.reserve(4 + punches.size() * recordSize);
    // The count covers the records but not itself: three 40-byte punches give 120 in a block of
    // 124 bytes.
    zk::appendU32(out, uint32_t(punches.size() * recordSize));
    const QMap<QString, uint16_t> numbers = userNumbers();
    for (const SimPunch& p : punches) {
        const QDate& d = p.date;
        const QTime& h = p.time;
        const uint32_t time = zk::encodeTime({d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()});
        QByteArray r;
        switch (recordSize) {
        case 40:
        case 49: {
            // Offsets in this layout: user number 0, employee code 2, verification 26, time 27,
            // entry-exit 31, work code 32, fixed bytes 36. SimServer overwrites the time in place
            // at 27, so moving it here means changing it there too.
            zk::appendU16(r, numbers.value(p.employee));
            QByteArray pin = p.employee.toLatin1();
            pin.resize(24, '\0');
            r += pin;
            r += char(p.verification);
            zk::appendU32(r, time);
            r += char(p.entryExit);
            zk::appendU32(r, uint32_t(p.workCode));
            // The explicit length keeps the three zero bytes, at which a plain string conversion
            // would stop.
            r += QByteArray("\xff\0\0\0", 4);
            r += QByteArray(recordSize - 40, '\0');
            break;
        }
        case 16:
            zk::appendU32(r, uint32_t(p.employee.toULongLong()));
            zk::appendU32(r, time);
            r += char(p.verification);
            r += char(p.entryExit);
            r += QByteArray(2, '\0');
            zk::appendU32(r, uint32_t(p.workCode));
            break;
        // Eight bytes, 2 + 1 + 1 + 4, with no room for the work code. The count prefix multiplies
        // by recordSize, so any other size ending up here would contradict it.
        default:
            zk::appendU16(r, numbers.value(p.employee));
            r += char(p.verification);
            r += char(p.entryExit);
            zk::appendU32(r, time);
            break;
        }
        out += r;
    }
    return out;
}
