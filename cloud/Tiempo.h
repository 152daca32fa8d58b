#pragma once
#include <QString>

namespace cloud {

// Time of day in seconds since midnight, read from the station's clock.
double segundosDelDia();
// The `tt` value of a request: the time of day as a single-precision number
// in its text form (up to seven significant digits, regional decimal separator).
QString textoT();

} // namespace cloud
