#pragma once
#include <cstdint>
#include <QByteArray>

namespace zk {

// The four bytes of an AUTH request that prove the communication key to a
// terminal: the key with its bits reversed, plus the session id the terminal
// issued, XORed with "ZKSO", its 16-bit halves swapped; bytes 0, 1 and 3 are
// then XORed with a byte `salt` of the client's choice, which travels as byte 2.
QByteArray scrambleCommKey(uint32_t key, uint16_t session, uint8_t salt);

// True when `auth` holds the bytes a client knowing `key` sends for `session`,
// whatever salt it chose.
bool commKeyMatches(const QByteArray& auth, uint32_t key, uint16_t session);

} // namespace zk
