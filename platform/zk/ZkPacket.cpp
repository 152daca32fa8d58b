#include "platform/zk/ZkPacket.h"

namespace zk {

namespace {
const char kMagic[4] = {'\x50', '\x50', '\x82', '\x7d'};
}

void appendU16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void appendU32(QByteArray& out, uint32_t v)
{
    appendU16(out, uint16_t(v & 0xFFFF));
    appendU16(out, uint16_t(v >> 16));
}

uint16_t checksum(QByteArrayView bytes)
{
    // Every chunk of a download is summed: the words are added four at a
    // time into a wide sum, whose carries fold back at the end. A 32-bit
    // word is congruent to the sum of its two halves modulo 0xFFFF, so this
    // is the same ones'-complement sum as adding word by word.
    uint64_t acc = 0;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        acc += uint64_t(readU32(bytes, i)) + readU32(bytes, i + 4);
    for (; i + 1 < n; i += 2)
        acc += readU16(bytes, i);
    if (n % 2)
        acc += uint8_t(bytes[n - 1]);
    while (acc > 0xFFFF)
        acc = (acc & 0xFFFF) + (acc >> 16);
    return uint16_t(~acc & 0xFFFF);
}

QByteArray encodePacket(const Packet& p)
{
    QByteArray out;
    out.reserve(kHeaderSize + p.data.size());
    appendU16(out, p.command);
    appendU16(out, 0);
    appendU16(out, p.session);
    appendU16(out, p.reply);
    out.append(p.data);
    const uint16_t sum = checksum(out);
    out[2] = char(sum & 0xFF);
    out[3] = char(sum >> 8);
    return out;
}

QByteArray encodeFrame(const Packet& p)
{
    const QByteArray packet = encodePacket(p);
    QByteArray out(kMagic, 4);
    appendU32(out, uint32_t(packet.size()));
    return out + packet;
}

std::optional<Packet> decodePacket(QByteArrayView bytes, QString* error, bool requireChecksum)
{
    if (bytes.size() < kHeaderSize) {
        if (error)
            *error = QStringLiteral("paquete de %1 bytes, menor que la cabecera").arg(bytes.size());
        return std::nullopt;
    }
    // Summing a packet together with its own checksum gives 0xFFFF, i.e. a complement of 0.
    const bool checksumOk = checksum(bytes) == 0;
    if (!checksumOk && requireChecksum) {
        if (error)
            *error = QStringLiteral("suma de control incorrecta");
        return std::nullopt;
    }
    Packet p;
    p.command = readU16(bytes, 0);
    p.session = readU16(bytes, 4);
    p.reply = readU16(bytes, 6);
    p.data = bytes.sliced(kHeaderSize).toByteArray();
    p.checksumOk = checksumOk;
    return p;
}

FrameCutter::Result FrameCutter::next(Packet& packet, QString* error)
{
    if (broken_)
        return Result::Broken;
    if (buffer_.size() < kFramePrefixSize)
        return Result::NeedMore;
    const auto fail = [&](const QString& why) {
        broken_ = true;
        if (error)
            *error = why;
        return Result::Broken;
    };
    if (!buffer_.startsWith(QByteArrayView(kMagic, 4)))
        return fail(QStringLiteral("marca de trama incorrecta"));
    const uint32_t length = readU32(buffer_, 4);
    if (length < kHeaderSize || length > kMaxFramePayload)
        return fail(QStringLiteral("longitud de trama imposible: %1").arg(length));
    if (buffer_.size() < kFramePrefixSize + qsizetype(length))
        return Result::NeedMore;
    QString why;
    auto decoded = decodePacket(QByteArrayView(buffer_).sliced(kFramePrefixSize, length), &why, requireChecksum_);
    if (!decoded)
        return fail(why);
    buffer_.remove(0, kFramePrefixSize + length);
    packet = std::move(*decoded);
    return Result::Packet;
}

} // namespace zk
