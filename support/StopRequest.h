#pragma once

namespace support {

// A request to end the program at the next safe point. Long loops (a
// terminal's download, the import of a punch file) look at it between their
// items and end as if their input had ended, so everything they wrote stays
// whole and consistent; the station then ends instead of going on.
// requestStop() may be called from a signal handler.
void requestStop();
bool stopRequested();
// For tests that run several stops in one process.
void clearStopRequest();

} // namespace support
