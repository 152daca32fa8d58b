#pragma once
#include <QDateTime>

namespace support {

// The station reads the time of day only through this clock, so that month
// keys, stamps, the schedule grid and the hourly gate can be tested on any day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same moment as milliseconds since the epoch. Asked for every record
    // of a download, so a clock answers it without forming a local time.
    virtual qint64 msecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
};

// The process-wide clock: the system's local time unless a test replaced it.
const Clock& clock();
// nullptr restores the system clock. The caller keeps ownership.
void setClock(const Clock* replacement);

// A clock that stands still until it is set or advanced.
class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime& t) { set(t); }
    QDateTime now() const override { return t_; }
    qint64 msecsSinceEpoch() const override { return msecs_; }
    void set(const QDateTime& t)
    {
        t_ = t;
        msecs_ = t.toMSecsSinceEpoch();
    }
    void advanceSecs(qint64 s) { set(t_.addSecs(s)); }
private:
    QDateTime t_;
    qint64 msecs_ = 0;
};

} // namespace support
