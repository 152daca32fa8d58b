#pragma once
#include <functional>

namespace station {

// SIGTERM and SIGINT (a service manager stopping the station, Ctrl+C) raise
// the stop request at once, so that a running download or import ends at its
// next record or line, and call `stop` from the event loop.
//
// A stop must not wait for a database driver that waits on a silent server
// (until the driver's time-out, and then the attempts' pauses): when the
// station is still inside the driver kStopGraceMs after the signal, a helper
// thread ends the process at once, with one line on standard error. What the
// driver was doing is lost with the connection: an open batch is rolled back
// by the server, and its lines were not journalled before their commit.
inline constexpr int kStopGraceMs = 4000;
void onTermSignals(std::function<void()> stop);

} // namespace station
