#pragma once
#include <cstdint>
#include <QByteArray>
#include <QString>

// A terminal that floods (--flood events|replies): once it has answered
// CONNECT it answers nothing more, and sends over TCP, without end, event
// frames or acknowledgements whose reply numbers answer no request.
class SimFlood {
public:
    static bool knows(const QString& kind);
    explicit SimFlood(const QString& kind) : events_(kind == QLatin1String("events")) {}
    // The frames to send next to a session whose last request had `lastReply`.
    QByteArray burst(uint16_t session, uint16_t lastReply) const;

private:
    bool events_;
};
