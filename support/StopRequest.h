#pragma once
#include <functional>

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

// Waits outside the event loop (a terminal that is slow to answer) call
// keepWaiting() every fraction of a second while they wait: it runs the hook
// set with onWaiting(), what must go on meanwhile (the station feeds its
// service manager's watchdog there), and answers false once a stop has been
// requested, so that the wait ends at once. An empty hook runs nothing.
void onWaiting(std::function<void()> hook);
bool keepWaiting();

} // namespace support
