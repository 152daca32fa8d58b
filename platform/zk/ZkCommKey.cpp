/*
 * Builds the proof of a communication key and checks a received one by building it again.
 */
#include "platform/zk/ZkCommKey.h"

namespace zk {

QByteArray scrambleCommKey(uint32_t key, uint16_t session, uint8_t salt)
{
    // Bit 0 goes to bit 31, so key 1 becomes 0x80000000; the sum with the session wraps at 32
    // bits.
    uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit)
        reversed |= ((key >> bit) & 1u) << (31 - bit);
    const uint32_t mixed = reversed + session;
    static const char zkso[4] = {'Z', 'K', 'S', 'O'};
    uint8_t x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = uint8_t((mixed >> (8 * i)) & 0xFF) ^ uint8_t(zkso[i]);
    const uint8_t swapped[4] = {x[2], x[3], x[0], x[1]};
    // Byte 2 of the swapped value carries no key information: the salt takes its place.
    const char out[4] = {char(swapped[0] ^ salt), char(swapped[1] ^ salt), char(salt), char(swapped[3] ^ salt)};
    return QByteArray(out, 4);
}

bool commKeyMatches(const QByteArray& auth, uint32_t key, uint16_t session)
{
    // The salt is read back from byte 2; the length test comes first to keep that read in range.
    return auth.size() >= 4 && auth.left(4) == scrambleCommKey(key, session, uint8_t(auth[2]));
}

} // namespace zk
