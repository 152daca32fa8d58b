// libFuzzer target for what the ZK client parses from the network: TCP frames
// cut from an arbitrarily split stream, single datagrams, and punch logs
// arriving in pieces, user lists. Nothing here may crash, hang or read out of bounds, and
// the parsers' own promises are checked as they run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "platform/zk/ZkPacket.h"
#include "platform/zk/ZkRecords.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void cutFrames(QByteArrayView input, int piece, bool requireChecksum)
{
    zk::FrameCutter cutter(requireChecksum);
    zk::Packet packet;
    bool broken = false;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        cutter.append(input.sliced(at, qMin<qsizetype>(piece, input.size() - at)));
        for (;;) {
            const auto result = cutter.next(packet);
            if (result == zk::FrameCutter::Result::Broken) {
                broken = true;
                break;
            }
            if (result == zk::FrameCutter::Result::NeedMore)
                break;
            // Re-encoding gives a packet that passes the checksum; one that
            // already passed it keeps its bytes.
            const auto again = zk::decodePacket(zk::encodePacket(packet));
            require(again.has_value() && again->data == packet.data);
            require(!requireChecksum || packet.checksumOk);
        }
        if (broken) {
            require(cutter.next(packet) == zk::FrameCutter::Result::Broken);
            return;
        }
    }
}

void walkLog(QByteArrayView input, int piece, qint64 count)
{
    const int size = zk::chooseRecordSize(input.size(), count, input.sliced(qMin<qsizetype>(4, input.size())));
    if (!size)
        return;
    require(size == 40 || size == 16 || size == 8);
    zk::LogStream stream(input.size(), size);
    for (qsizetype at = 0; at < input.size(); at += piece) {
        if (!stream.feed(input.sliced(at, qMin<qsizetype>(piece, input.size() - at)).toByteArray()))
            return;
        for (QByteArrayView r = stream.nextRecord(); !r.isEmpty(); r = stream.nextRecord()) {
            require(r.size() == size);
            if (const auto m = zk::decodeRecord(r, size)) {
                require(m->mes >= 1 && m->mes <= 12 && m->dia >= 1 && m->dia <= 31 && m->anio >= 2000);
                require(m->hora < 24 && m->minuto < 60 && m->segundo < 60);
            }
        }
    }
    require(stream.complete());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int piece = 1 + data[0] % 64 * 97; // from 1 byte to several kilobytes
    const qint64 count = data[1] | (data[2] << 8);
    const QByteArrayView input(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    cutFrames(input, piece, true);
    cutFrames(input, piece, false); // the simulator's lenient reading
    (void)zk::decodePacket(input);
    walkLog(input, piece, count);

    if (input.size() >= 4) {
        const zk::WallTime t = zk::decodeTime(zk::readU32(input, 0));
        if (zk::isValidTime(t))
            require(zk::encodeTime(t) == zk::readU32(input, 0));
    }
    for (int layout : {40, 16, 8})
        (void)zk::decodeRecord(input, layout);
    for (int layout : {72, 28})
        (void)zk::decodeUser(input, layout);
    require(zk::detectUserSize(input.size(), count) % 4 == 0);
    return 0;
}
