/*
 * Builds ICMP echo requests, checks whether a received message answers one, and strips the IPv4
 * header from a raw datagram. The same checksum routine fills in requests and verifies replies.
 */
#include "platform/icmp/EchoPacket.h"

namespace platform::icmp {
namespace {

constexpr unsigned char typeEchoReply = 0;
constexpr unsigned char typeEchoRequest = 8;
constexpr int headerSize = 8;

std::uint16_t checksum(QByteArrayView data)
{
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 2) {
        // Bytes pair up as big-endian words; an odd last byte counts as the high half, with zero
        // below it.
        std::uint32_t word = std::uint8_t(data[i]) << 8;
        if (i + 1 < data.size())
            word |= std::uint8_t(data[i + 1]);
        sum += word;
    }
    // One fold can carry again: 0x1FFFF gives 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::uint16_t bigEndian16(QByteArrayView data, int offset)
{
    return std::uint16_t(std::uint8_t(data[offset]) << 8 | std::uint8_t(data[offset + 1]));
}

void putBigEndian16(QByteArray& data, int offset, std::uint16_t value)
{
    data[offset] = char(value >> 8);
    data[offset + 1] = char(value & 0xFF);
}

} // namespace

QByteArray requestMessage(const Echo& echo)
{
    QByteArray message(headerSize, '\0');
    message[0] = char(typeEchoRequest);
    putBigEndian16(message, 4, echo.id);
    putBigEndian16(message, 6, echo.sequence);
    message += echo.payload;
    // The checksum is computed last, over the payload too and with its own field still zero. Words
    // 0x0800, 1 and 1 add up to 0x0802, giving 0xF7FD.
    putBigEndian16(message, 2, checksum(message));
    return message;
}

bool isReplyTo(QByteArrayView message, const Echo& echo, bool checkId)
{
    // The length test must come first, since the later ones index the header; an intact message,
    // checksum included, sums to zero.
    return message.size() >= headerSize && std::uint8_t(message[0]) == typeEchoReply && message[1] == 0
           && checksum(message) == 0 && (!checkId || bigEndian16(message, 4) == echo.id)
           && bigEndian16(message, 6) == echo.sequence && message.sliced(headerSize) == QByteArrayView(echo.payload);
}

QByteArrayView ipPayload(QByteArrayView datagram)
{
    if (datagram.isEmpty() || (std::uint8_t(datagram[0]) >> 4) != 4)
        return {};
    // The low four bits count 32-bit words: 0x45 means 5, a header of 20 bytes, the minimum.
    const int headerLength = (std::uint8_t(datagram[0]) & 0x0F) * 4;
    if (headerLength < 20 || headerLength > datagram.size())
        return {};
    // The view points into the datagram's bytes, which must outlive it.
    return datagram.sliced(headerLength);
}

} // namespace platform::icmp
