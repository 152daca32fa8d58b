#pragma once

namespace BD {

// Whether the station's thread is inside the database driver: opening or
// closing the connection, a statement with its attempts and their pauses, or
// a transaction's begin, commit or rollback. A driver waiting on a server
// that went silent holds the thread there until its time-out, so a stop
// request cannot wait for it (station/TermSignal.h). Safe to ask from any
// thread and from a signal handler.
bool insideDriver();

// Marks the stretch of its lifetime as inside the driver; marks nest.
class InsideDriver {
public:
    InsideDriver();
    ~InsideDriver();
    InsideDriver(const InsideDriver&) = delete;
    InsideDriver& operator=(const InsideDriver&) = delete;
};

} // namespace BD
