#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// One ICMP echo to a dotted IPv4 address (payload "hello", 1000 ms time-out).
// 0 when the address answered; -1 when no echo could be sent: the text is not
// a strict dotted address (host names are not resolved), it is 0.0.0.0 or
// 255.255.255.255, no ICMP socket can be opened, or the send is refused;
// 11010 (request timed out) when no reply came.
//
// Uses an unprivileged datagram ping socket when net.ipv4.ping_group_range
// admits the process's group, a raw socket (root or CAP_NET_RAW) otherwise.
int HacePing(const QString& ip);

// Why HacePing gives -1 for `ip`, in Spanish, with what lets this process
// send echoes where the system refuses it an ICMP socket; empty when an echo
// can be sent (it sends one to find out).
QString echoRefusal(const QString& ip);

// The same probe of several addresses at once: one echo to each of up to
// kEchoesAtOnce addresses, then one wait until all have answered or the
// 1000 ms time-out has run out, so silent addresses cost one time-out together.
// Longer lists are probed in successive rounds of that many. One result per
// address, in the order given, with HacePing's values.
constexpr qsizetype kEchoesAtOnce = 64;
QList<int> HacePingGrupo(const QStringList& ips);

} // namespace platform
