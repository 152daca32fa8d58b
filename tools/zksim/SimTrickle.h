#pragma once
#include <QByteArray>
#include <QElapsedTimer>

// A terminal that trickles (--trickle): once it has answered CONNECT, every
// byte it sends goes out a second after the one before, over TCP. The server
// hands it what it would have sent and lets it send the next byte when due.
class SimTrickle {
public:
    void queue(const QByteArray& bytes) { pending_ += bytes; }
    // How long the server's poll may sleep before the next byte is due.
    int dueInMs(int atMost) const;
    // Sends the next byte on `fd` when it is due; false once the client is gone.
    bool sendDue(int fd);
    // A new client starts with nothing owed.
    void reset();

private:
    QByteArray pending_;
    QElapsedTimer sinceLast_;
};
