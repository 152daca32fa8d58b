#include "platform/zk/ZkRecords.h"
#include <charconv>
#include <utility>
#include <cstdlib>
#include <cstring>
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
        return *sizes.begin();  // an empty set has no size of its own; any will walk it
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

bool isPlausibleStamp(uint32_t seconds, int latestYear)
{
    const WallTime w = decodeTime(seconds);
    return seconds >= 86400 && w.year <= latestYear && isValidTime(w);
}

namespace {

// Where each layout keeps its stamp.
int stampOffset(int size)
{
    return size == 40 ? 27 : 4;
}

} // namespace

int chooseRecordSize(qint64 totalBytes, qint64 count, QByteArrayView sample, int latestYear)
{
    const qint64 bytes = totalBytes - 4;
    if (bytes < 0)
        return 0;
    if (bytes == 0)
        return 40;  // an empty set has no size of its own; any will walk it
    int best = 0;
    qint64 bestGap = 0;
    bool eightUsable = false;
    for (const int size : {8, 16, 40}) {
        if (bytes % size)
            continue;
        const qint64 gap = std::llabs(bytes / size - count);
        const qsizetype sampled = qMin<qint64>(sample.size() / size, bytes / size);
        qsizetype implausible = 0;
        for (qsizetype i = 0; i < sampled; ++i)
            if (!isPlausibleStamp(readU32(sample, i * size + stampOffset(size)), latestYear))
                ++implausible;
        bool usable = sampled >= 10 ? implausible * 10 <= sampled : implausible == 0 || gap == 0;
        // 8-byte records read 16 bytes at a time show every other stamp, all
        // of them plausible; 16-byte records read 8 at a time show their work
        // codes as stamps, which are not.
        if (size == 8)
            eightUsable = usable;
        else if (size == 16 && eightUsable)
            usable = false;
        if (usable && (!best || gap < bestGap)) {
            best = size;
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
        const qsizetype end = pin.indexOf('\0');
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
