#pragma once
#include <QDateTime>

namespace support {

// The station reads the time of day only through this clock, so that month
// keys, stamps, the schedule grid and the hourly gate can be tested on any day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The process-wide clock: the system's local time unless a test replaced it.
const Clock& clock();
// nullptr restores the system clock. The caller keeps ownership.
void setClock(const Clock* replacement);

// A clock that stands still until it is set or advanced.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void set(const QDateTime& t) { t_ = t; }
    void advanceSecs(qint64 s) { t_ = t_.addSecs(s); }
private:
    QDateTime t_;
};

} // namespace support
