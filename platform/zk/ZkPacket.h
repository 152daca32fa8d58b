#pragma once
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Packets of the terminals' protocol on port 4370: an 8-byte header (command,
// checksum, session, reply number, all little-endian u16) followed by data.
// Over TCP each packet travels in a frame with an 8-byte prefix (magic and
// length); over UDP one datagram holds one packet. Pure functions only, so the
// client, the simulator and the fuzz target share them.
namespace zk {

enum Code : uint16_t {
    CmdConnect = 1000,
    CmdExit = 1001,
    CmdRefreshData = 1013,
    CmdAuth = 1102,
    CmdGetTime = 201,
    CmdSetTime = 202,
    CmdOptionsRead = 11,
    CmdAttLogRead = 13,
    CmdFreeSizes = 50,
    CmdEvent = 500,
    CmdPrepareData = 1500,
    CmdData = 1501,
    CmdFreeData = 1502,
    CmdPrepareBuffer = 1503,
    CmdReadBuffer = 1504,
    AckOk = 2000,
    AckError = 2001,
    AckUnauth = 2005,
    AckUnknown = 0xFFFF,
};

constexpr int kHeaderSize = 8;
constexpr int kFramePrefixSize = 8;
// Largest payload a frame may announce; peers never send more than one
// 65 472-byte chunk plus header, so anything far beyond means a broken stream.
constexpr uint32_t kMaxFramePayload = 1u << 20;

struct Packet {
    uint16_t command = 0;
    uint16_t session = 0;
    uint16_t reply = 0;
    QByteArray data;
    bool checksumOk = true; // as received; only lenient decoding lets a bad one through
};

// Ones'-complement sum of little-endian words, complemented (odd tail byte padded with 0).
uint16_t checksum(QByteArrayView bytes);

// Header with its checksum filled in, followed by data.
QByteArray encodePacket(const Packet& packet);
// Packet bytes wrapped in the TCP prefix.
QByteArray encodeFrame(const Packet& packet);

// Decodes header + data; fails (with a reason) on a short packet, and on a
// wrong checksum unless `requireChecksum` is false.
std::optional<Packet> decodePacket(QByteArrayView bytes, QString* error = nullptr, bool requireChecksum = true);

// Cuts TCP frames out of a byte stream that may split or join them.
class FrameCutter {
public:
    enum class Result { NeedMore, Packet, Broken };
    explicit FrameCutter(bool requireChecksum = true) : requireChecksum_(requireChecksum) {}
    void append(QByteArrayView bytes) { buffer_.append(bytes.data(), bytes.size()); }
    // Reads up to `room` bytes straight onto the end of the stream:
    // `read(into, room)` answers how many it put there (0 or less: none).
    template<typename Read>
    auto appendRead(qsizetype room, Read&& read)
    {
        const qsizetype at = buffer_.size();
        buffer_.resize(at + room);
        const auto got = read(buffer_.data() + at, room);
        buffer_.resize(at + (got > 0 ? qsizetype(got) : 0));
        return got;
    }
    // Next complete packet (without prefix). Broken is final: the stream cannot resync.
    Result next(Packet& packet, QString* error = nullptr);
    qsizetype pending() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    bool requireChecksum_;
    bool broken_ = false;
};

// Little-endian fields; inline, since a download reads several per record.
inline uint16_t readU16(QByteArrayView bytes, qsizetype offset)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
    return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t readU32(QByteArrayView bytes, qsizetype offset)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
void appendU16(QByteArray& out, uint16_t value);
void appendU32(QByteArray& out, uint32_t value);

} // namespace zk
