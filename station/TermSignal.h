#pragma once

namespace station {

// SIGTERM and SIGINT (a service manager stopping the station, Ctrl+C) quit the
// event loop, so that the window is torn down and the database closed.
void quitOnTermSignals();

} // namespace station
