#pragma once
#include <cmath>

namespace support {

// Nearest integer, a tie going to the even integer (2.5 -> 2, 3.5 -> 4).
inline double nearest(double x)
{
    return std::nearbyint(x);
}

} // namespace support
