#pragma once
#include <QString>

namespace Reloj {

// Colour values of the indicators, as the window stores them (blue, green, red bytes).
constexpr int kRojo = 255;
constexpr int kVerde = 49152;

// The parts of the main window that clock reading touches: the activity log,
// the caption that shows progress, the clock indicator and event processing.
class StationView {
public:
    virtual ~StationView() = default;
    // Inserts a line at the top of the activity log.
    virtual void addLogLine(const QString& line) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual QString caption() const = 0;
    virtual void setClockLed(int colour) = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    // An activity-log line on writes the database did not keep, which the
    // cycle also reports (the health file).
    virtual void addDatabaseFailure(const QString& line) { addLogLine(line); }
};

} // namespace Reloj
