#pragma once
#include <functional>
#include <QList>
#include <QStringList>
#include "clocks/StationView.h"

namespace fakes {

// The window as clock reading sees it, kept in plain fields for tests.
class FakeStationView : public Reloj::StationView {
public:
    QStringList log;                       // activity log, newest line first, as the window shows it
    QString title;                         // current caption
    QStringList titles;                    // every caption set, in order
    int led = -1;                          // current colour of the clock indicator (-1: never set)
    QList<int> leds;                       // every colour set, in order
    int eventRounds = 0;                   // times pending events were let run
    std::function<void()> onProcessEvents; // runs inside processEvents, e.g. to look at the caption

    void addLogLine(const QString& line) override { log.prepend(line); }
    void setCaption(const QString& caption) override
    {
        title = caption;
        titles << caption;
    }
    QString caption() const override { return title; }
    void setClockLed(int colour) override
    {
        led = colour;
        leds << colour;
    }
    void processEvents() override
    {
        ++eventRounds;
        if (onProcessEvents)
            onProcessEvents();
    }
};

} // namespace fakes
