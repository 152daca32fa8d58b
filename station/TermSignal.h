#pragma once
#include <functional>

namespace station {

// SIGTERM and SIGINT (a service manager stopping the station, Ctrl+C) raise
// the stop request at once, so that a running download or import ends at its
// next record or line, and call `stop` from the event loop.
void onTermSignals(std::function<void()> stop);

} // namespace station
