#include "platform/zk/ZkRecords.h"
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <QDate>
#include "platform/zk/ZkPacket.h"
#include "support/Ansi.h"

namespace zk {

uint32_t encodeTime(const WallTime& t)
{
    const uint32_t days = uint32_t(((t.year % 100) * 12 + (t.month - 1)) * 31 + (t.day - 1));
    return days * 86400u + uint32_t((t.hour * 60 + t.minute) * 60 + t.second);
}

WallTime decodeTime(uint32_t t)
{
    WallTime w;
    w.second = int(t % 60);
    t /= 60;
    w.minute = int(t % 60);
    t /= 60;
    w.hour = int(t % 24);
    t /= 24;
    w.day = int(t % 31) + 1;
    t /= 31;
    w.month = int(t % 12) + 1;
    t /= 12;
    w.year = 2000 + int(t);
    return w;
}

bool isValidTime(const WallTime& t)
{
    return t.year <= 2099 && QDate::isValid(t.year, t.month, t.day);
}

namespace {

// The candidate whose record count comes nearest to the announced count.
// Normally bytes / count is exact; a user enrolled between the count and the
// download shifts it slightly.
int nearestSize(qint64 totalBytes, qint64 count, std::initializer_list<int> sizes)
{
    const qint64 bytes = totalBytes - 4;
    if (bytes < 0)
        return 0;
    if (bytes == 0)
        return *sizes.begin(); // an empty set has no size of its own; any will walk it
    int best = 0;
    qint64 bestGap = 0;
    for (int size : sizes) {
        if (bytes % size)
            continue;
        const qint64 gap = std::llabs(bytes / size - count);
        if (!best || gap < bestGap) {
            best = size;
            bestGap = gap;
        }
    }
    return best;
}

} // namespace

namespace {

// Where each layout keeps its stamp.
int stampOffset(int size)
{
    return size == 40 ? 27 : 4;
}

// Records whose layout is to be told by a sample this small must all read well.
constexpr qsizetype kFewRecords = 10;
// Stamps of 16- and 8-byte layouts below this (seconds past 2000-01-01 00:00)
// are where zero bytes and work codes read as stamps land.
constexpr uint32_t kLeastStamp = 3600;

// An employee code field as terminals fill it: text, then NULs to its end.
bool isPaddedText(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    if (end == 0)
        return false;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const uchar c = uchar(field[i]);
        if (end >= 0 && i >= end ? c != 0 : c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// Whether `r` is shaped as a record of a layout of `size` bytes.
bool hasShapeOf(QByteArrayView r, int size)
{
    const uint32_t stamp = readU32(r, stampOffset(size));
    if (!isValidTime(decodeTime(stamp)))
        return false;
    return size == 40 ? isPaddedText(r.sliced(2, 24)) : stamp >= kLeastStamp;
}

} // namespace

qint64 largestLog(qint64 count)
{
    constexpr qint64 kLargestRecord = 40;
    constexpr qint64 kMargin = 64;
    return 4 + (count + count / 64 + kMargin) * kLargestRecord;
}

int chooseRecordSize(qint64 totalBytes, qint64 count, QByteArrayView sample)
{
    const qint64 bytes = totalBytes - 4;
    if (bytes < 0)
        return 0;
    if (bytes == 0)
        return 40; // an empty set has no size of its own; any will walk it
    int best = 0;
    qint64 bestShaped = 0, bestSampled = 1, bestGap = 0;
    bool eightReadsEveryRecord = false;
    for (const int size : {8, 16, 40}) {
        if (bytes % size)
            continue;
        const qint64 gap = std::llabs(bytes / size - count);
        const qsizetype sampled = qMin<qint64>(sample.size() / size, bytes / size);
        qsizetype shaped = 0;
        qsizetype shapedOdd = 0;
        for (qsizetype i = 0; i < sampled; ++i) {
            if (hasShapeOf(sample.sliced(i * size, size), size)) {
                ++shaped;
                shapedOdd += i % 2;
            }
        }
        bool usable = sampled >= kFewRecords ? 2 * shaped >= sampled : shaped == sampled || gap == 0;
        // 8-byte records read 16 bytes at a time show every other record,
        // all of them shaped as 16-byte records; 16-byte records read 8 at a
        // time show their work codes as every other stamp, which are not.
        if (size == 8)
            eightReadsEveryRecord = usable && shaped > 0 && 2 * shapedOdd >= shaped - shapedOdd;
        else if (size == 16 && eightReadsEveryRecord)
            usable = false;
        if (!usable)
            continue;
        // Shares compared as fractions: shaped / sampled against the best's.
        const qint64 share = qint64(shaped) * bestSampled;
        const qint64 bestShare = bestShaped * qMax<qint64>(sampled, 1);
        if (!best || share > bestShare || (share == bestShare && gap < bestGap)) {
            best = size;
            bestShaped = shaped;
            bestSampled = qMax<qint64>(sampled, 1);
            bestGap = gap;
        }
    }
    return best;
}

int detectUserSize(qint64 totalBytes, qint64 count)
{
    return nearestSize(totalBytes, count, {72, 28});
}

namespace {

QString pinText(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    return Ansi::decode((end < 0 ? field : field.first(end)).toByteArray());
}

} // namespace

std::optional<User> decodeUser(QByteArrayView r, int size)
{
    if ((size != 72 && size != 28) || r.size() < size)
        return std::nullopt;
    User u;
    u.number = readU16(r, 0);
    u.employee = size == 72 ? pinText(r.sliced(48, 24)) : QString::number(readU32(r, 24));
    return u;
}

namespace {

// The code's bytes, reusing the room `out` holds: a download decodes every record.
void setBytes(QByteArray& out, QByteArrayView bytes)
{
    out.resize(bytes.size());
    std::memcpy(out.data(), bytes.data(), size_t(bytes.size()));
}

void setNumber(QByteArray& out, uint32_t number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    setBytes(out, QByteArrayView(digits, end - digits));
}

} // namespace

bool decodeRecordBytes(QByteArrayView r, int size, Reloj::Marcacion& m, QByteArray& employee)
{
    if (r.size() < size)
        return false;
    uint32_t time = 0;
    switch (size) {
    case 40: {
        const QByteArrayView pin = r.sliced(2, 24);
        qsizetype end = pin.indexOf('\0');
        // A field that is not text padded with NULs is no code a terminal
        // wrote: it goes whole, so that its first bytes cannot pass for one.
        for (qsizetype i = end + 1; end >= 0 && i < pin.size(); ++i)
            if (pin[i] != '\0')
                end = -1;
        setBytes(employee, end < 0 ? pin : pin.first(end));
        m.verificacion = uint8_t(r[26]);
        time = readU32(r, 27);
        m.entradaSalida = uint8_t(r[31]);
        m.codigoTrabajo = int(readU32(r, 32));
        break;
    }
    case 16:
        setNumber(employee, readU32(r, 0));
        time = readU32(r, 4);
        m.verificacion = uint8_t(r[8]);
        m.entradaSalida = uint8_t(r[9]);
        m.codigoTrabajo = int(readU32(r, 12));
        break;
    case 8:
        // These terminals keep only their internal user number in the record.
        setNumber(employee, readU16(r, 0));
        m.verificacion = uint8_t(r[2]);
        m.entradaSalida = uint8_t(r[3]);
        m.codigoTrabajo = 0;
        time = readU32(r, 4);
        break;
    default:
        return false;
    }
    const WallTime w = decodeTime(time);
    m.anio = w.year;
    m.mes = w.month;
    m.dia = w.day;
    m.hora = w.hour;
    m.minuto = w.minute;
    m.segundo = w.second;
    return true;
}

std::optional<Reloj::Marcacion> decodeRecord(QByteArrayView r, int size)
{
    Reloj::Marcacion m;
    QByteArray employee;
    if (!decodeRecordBytes(r, size, m, employee))
        return std::nullopt;
    m.empleado = Ansi::decode(employee);
    return m;
}

bool LogStream::feed(QByteArray piece, QString* error)
{
    if (received_ + piece.size() > total_) {
        if (error)
            *error = QStringLiteral("el terminal envió más datos de los anunciados");
        return false;
    }
    const bool hadPrefix = received_ >= 4;
    received_ += piece.size();
    const QByteArrayView rest = QByteArrayView(piece_).sliced(read_);
    const qsizetype missing = size_ - rest.size();
    if (rest.isEmpty() && !joinedPending_) {
        piece_ = std::move(piece);
        read_ = 0;
    } else if (hadPrefix && !joinedPending_ && missing > 0 && piece.size() >= missing) {
        joined_ = rest.toByteArray();
        joined_.append(piece.constData(), missing);
        joinedPending_ = true;
        piece_ = std::move(piece);
        read_ = missing;
    } else {
        // Small pieces (or a record still to be taken): joined whole.
        QByteArray all = rest.toByteArray();
        all.append(piece);
        if (joinedPending_) {
            all.prepend(joined_);
            joinedPending_ = false;
        }
        piece_ = std::move(all);
        read_ = 0;
    }
    if (!hadPrefix && received_ >= 4) {
        if (readU32(piece_, 0) != uint32_t(total_ - 4)) {
            if (error)
                *error = QStringLiteral("el registro de marcaciones no coincide con su tamaño anunciado");
            return false;
        }
        read_ = 4;
    }
    return true;
}

QByteArrayView LogStream::nextRecord()
{
    if (joinedPending_) {
        joinedPending_ = false;
        return joined_;
    }
    if (received_ < 4 || piece_.size() - read_ < size_)
        return {};
    const QByteArrayView record = QByteArrayView(piece_).sliced(read_, size_);
    read_ += size_;
    return record;
}

} // namespace zk
