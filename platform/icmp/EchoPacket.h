#pragma once
#include <cstdint>
#include <QByteArray>
#include <QByteArrayView>

// ICMP echo messages as they travel: building a request and recognising the
// reply to it among whatever else an ICMP socket receives.
namespace platform::icmp {

struct Echo {
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    QByteArray payload;
};

// The ICMP echo request message (header and payload, checksum filled in).
QByteArray requestMessage(const Echo& echo);

// True when `message` (an ICMP message, without IP header) is the intact echo
// reply to `echo`. `checkId` is false where the kernel owns the identifier.
bool isReplyTo(QByteArrayView message, const Echo& echo, bool checkId);

// The ICMP message inside an IPv4 datagram, or an empty view when malformed.
QByteArrayView ipPayload(QByteArrayView datagram);

} // namespace platform::icmp
