#include "tools/zksim/SimFlood.h"
#include "platform/zk/ZkPacket.h"

namespace {
constexpr int kFramesPerBurst = 64;
// Event packets carry the event code where the session goes: 1 is a punch.
constexpr uint16_t kAttendanceEvent = 1;
} // namespace

bool SimFlood::knows(const QString& kind)
{
    return kind == QLatin1String("events") || kind == QLatin1String("replies");
}

QByteArray SimFlood::burst(uint16_t session, uint16_t lastReply) const
{
    // An event names the user who punched and when; its content never matters here.
    const zk::Packet event{zk::CmdEvent, kAttendanceEvent, 0, QByteArray("1").leftJustified(32, '\0')};
    // Half the numbers away from the last request's: none the client has used or will use soon.
    const zk::Packet stray{zk::AckOk, session, uint16_t((lastReply + 32768) % 65535), {}};
    const QByteArray frame = zk::encodeFrame(events_ ? event : stray);
    return frame.repeated(kFramesPerBurst);
}
