#pragma once
#include <QString>

namespace support {

// The operating system's reason for a failed call (an errno value) as the
// station tells it: in Spanish for the reasons a station meets (a network
// that refuses or does not answer, a folder without permission or room),
// otherwise the C library's own words after a Spanish lead.
QString systemErrorText(int code);

} // namespace support
