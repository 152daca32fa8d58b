/*
 * Exercises how several stations share terminals and the cloud step through named locks on one
 * server. Time is cut into slots on the server's clock; beginCycle() fixes a station's slot, a
 * claim asks for a terminal, and done() ends the reading while a lock for the slot stays behind. A
 * claim that returns nullopt lets the station go ahead, while a name tells which station has the
 * terminal. The fake server lives in memory, and the tests move its clock by hand.
 */
#include <map>
#include <memory>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "station/SharedReading.h"

using station::LockServer;
using station::SharedReading;

namespace {

// A lock server shared by several stations, each through a session of its
// own; a session that ends loses its locks, as a connection does.
struct FakeServer {
    std::map<QString, std::pair<int, int>> locks; // name -> session, times taken
    QDateTime now = QDateTime(QDate(2024, 5, 3), QTime(9, 0, 10), QTimeZone::utc());
    bool reachable = true;
    std::map<int, QString> names;
    // Times each session has ended; a session without an entry reads as 0.
    std::map<int, int> generations;

    // Drops the session's locks however often they were taken, and raises its generation, which is
    // how a station can tell that locks it took earlier are gone.
    void end(int session)
    {
        for (auto it = locks.begin(); it != locks.end();)
            it = it->second.first == session ? locks.erase(it) : std::next(it);
        ++generations[session];
    }
    // Counts lock names, not the times each was taken.
    int heldBy(int session) const
    {
        int n = 0;
        for (const auto& [name, owner] : locks)
            n += owner.first == session ? 1 : 0;
        return n;
    }
};

// One station's connection to the FakeServer. It keeps no locks itself: they all live in the
// server under this session's id, so end() can take them away from outside.
class Session : public LockServer {
public:
    Session(FakeServer& server, int id, const QString& name) : server_(server), id_(id) { server_.names[id] = name; }
    // Three answers: nullopt when the server cannot be reached, false when another session holds
    // the name, true when this one now does.
    std::optional<bool> tryLock(const QString& name) override
    {
        if (!server_.reachable)
            return std::nullopt;
        // Leaves an existing entry as it is. A new one starts at 0 and is raised to 1 below, so
        // the first taking and a repeated one share the same path.
        auto [it, fresh] = server_.locks.try_emplace(name, id_, 0);
        if (it->second.first != id_)
            return false;
        ++it->second.second; // the servers' locks nest within a session
        return true;
    }
    void unlock(const QString& name) override
    {
        const auto it = server_.locks.find(name);
        // The order of the tests matters: the count goes down only for a lock of this session, so
        // a foreign one is left alone. A lock taken twice needs two unlocks.
        if (it != server_.locks.end() && it->second.first == id_ && --it->second.second == 0)
            server_.locks.erase(it);
    }
    // Empty both for a free lock and for one this session holds itself.
    QString holder(const QString& name) override
    {
        const auto it = server_.locks.find(name);
        return it == server_.locks.end() || it->second.first == id_ ? QString() : server_.names[it->second.first];
    }
    std::optional<QDateTime> serverNow() override
    {
        return server_.reachable ? std::optional<QDateTime>(server_.now) : std::nullopt;
    }
    // A name stays in the server after its session ends, so the generation filters it out: a
    // session that has ended even once is no longer listed.
    QStringList otherStations() override
    {
        QStringList out;
        for (const auto& [id, name] : server_.names)
            if (id != id_ && server_.generations[id] == 0)
                out << name;
        return out;
    }
    int generation() const override { return server_.generations[id_]; }

private:
    FakeServer& server_;
    int id_;
};

// A station as the tests see it. The session is declared before the reading because the reading is
// built on it, and members are built in order of declaration.
struct Station {
    Station(FakeServer& server, int id, const QString& name) : session(server, id, name), reading(session, name) {}
    // Claims and, when it is this station's, reads at once.
    std::optional<QString> read(const QString& address)
    {
        // done() follows only a claim that succeeded; a refused one leaves nothing to finish.
        std::optional<QString> other = reading.claim(address);
        if (!other)
            reading.done(address);
        return other;
    }
    Session session;
    SharedReading reading;
};

struct SlotCase {
    const char* name;
    const char* cada;
    const char* desde;
    QDateTime at;
    // Start of the slot as year, month, day, hour and minute, two digits each: 2405030945 is 3 May
    // 2024, 09:45.
    const char* slot;
};

QDateTime utc(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second), QTimeZone::utc());
}

TEST(SharedReading, SlotsOnTheServersClockStartHalfAMinuteEarly)
{
    // The slot is the last grid point at or before the time plus 30 s. 09:44:30 becomes 09:45:00
    // and belongs to 0945; 09:44:29 becomes 09:44:59 and still belongs to 0930. 23:59:45 passes
    // midnight, so its slot carries the next day's date.
    const SlotCase cases[] = {
        {"every 15 from 6, in the quarter", "15", "6", utc(3, 9, 50, 0), "2405030945"},
        {"every 15, half a minute before the quarter", "15", "6", utc(3, 9, 44, 30), "2405030945"},
        {"every 15, more than half a minute before", "15", "6", utc(3, 9, 44, 29), "2405030930"},
        {"every minute, first half", "1", "0", utc(3, 13, 37, 29), "2405031337"},
        {"every minute, second half", "1", "0", utc(3, 13, 37, 30), "2405031338"},
        {"daily from 6, before six: yesterday's", "1440", "6", utc(3, 5, 0, 0), "2405020600"},
        {"daily from 6, after six", "1440", "6", utc(3, 18, 0, 0), "2405030600"},
        {"hourly from 6.5", "60", "6.5", utc(3, 8, 10, 0), "2405030730"},
        {"midnight is on every grid of whole hours", "60", "0", utc(3, 23, 59, 45), "2405040000"},
    };
    for (const SlotCase& c : cases)
        EXPECT_EQ(SharedReading::slotOf(c.at, QString::fromLatin1(c.cada), QString::fromLatin1(c.desde)),
                  QString::fromLatin1(c.slot))
            << c.name;
}

TEST(SharedReading, ATerminalIsReadOncePerSlotByWhicheverStationComesFirst)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    for (Station* s : {&a, &b})
        s->reading.beginCycle("15", "0");
    EXPECT_EQ(a.read("127.0.0.2"), std::nullopt);
    // Later in the same slot B finds the slot taken, and says by whom.
    server.now = server.now.addSecs(300);
    b.reading.beginCycle("15", "0");
    EXPECT_EQ(b.read("127.0.0.2"), std::optional<QString>("estacion A"));
    EXPECT_TRUE(b.reading.othersSeen());
    // A second row of the same terminal on A's list is read by A as before.
    EXPECT_EQ(a.read("127.0.0.2"), std::nullopt);
    // B's clock is ahead: its cycle of the next slot starts 20 s before the
    // slot on the server's clock, and A's a little after; B reads, A passes.
    server.now = utc(3, 9, 14, 40);
    b.reading.beginCycle("15", "0");
    EXPECT_EQ(b.read("127.0.0.2"), std::nullopt);
    server.now = utc(3, 9, 15, 5);
    a.reading.beginCycle("15", "0");
    EXPECT_EQ(a.read("127.0.0.2"), std::optional<QString>("estacion B"));
}

TEST(SharedReading, ACycleThatRunsIntoTheNextSlotKeepsTheSlotItStartedIn)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    // Slot 0900 of a one-minute grid ends at 09:00:30, so both cycles start 10 s before its end.
    server.now = utc(3, 9, 0, 20);
    a.reading.beginCycle("1", "0");
    b.reading.beginCycle("1", "0");
    EXPECT_EQ(a.read("127.0.0.2"), std::nullopt);
    EXPECT_EQ(b.read("127.0.0.3"), std::nullopt);
    // Past the slot's end both are still in their cycles: each passes over
    // what the other read in it.
    server.now = utc(3, 9, 0, 45);
    // By the clock this is slot 0901 already, but without a new beginCycle() both stations still
    // claim for 0900.
    EXPECT_EQ(a.read("127.0.0.3"), std::optional<QString>("estacion B"));
    EXPECT_EQ(b.read("127.0.0.2"), std::optional<QString>("estacion A"));
    // Their next cycles belong to the next slot.
    server.now = utc(3, 9, 1, 25);
    b.reading.beginCycle("1", "0");
    EXPECT_EQ(b.read("127.0.0.2"), std::nullopt);
}

TEST(SharedReading, ATerminalInTheMiddleOfADownloadIsPassedOverAndADeadStationsTerminalIsReadAtOnce)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    for (Station* s : {&a, &b})
        s->reading.beginCycle("1", "0");
    // Claimed without done(), so A counts as still downloading.
    ASSERT_EQ(a.reading.claim("127.0.0.3"), std::nullopt);
    EXPECT_EQ(b.read("127.0.0.3"), std::optional<QString>("estacion A"));
    server.end(1); // kill -9: its connection and locks go
    EXPECT_EQ(b.read("127.0.0.3"), std::nullopt);
}

TEST(SharedReading, SlotLocksAreKeptForTheirSlotAndTheNextOnly)
{
    FakeServer server;
    Station a(server, 1, "estacion A");
    a.reading.beginCycle("1", "0");
    for (int minute = 0; minute < 5; ++minute) {
        server.now = utc(3, 9, minute, 5);
        a.reading.beginCycle("1", "0");
        for (const char* t : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            EXPECT_EQ(a.read(QString::fromLatin1(t)), std::nullopt) << minute;
    }
    // Three terminals times two slots, 0903 and 0904. The marks of 0900 to 0902 have been
    // released, and so has whatever was held during each download.
    EXPECT_EQ(server.heldBy(1), 6);
}

TEST(SharedReading, LocksLostWithTheConnectionAreTakenAgain)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    a.reading.beginCycle("15", "0");
    b.reading.beginCycle("15", "0");
    EXPECT_EQ(a.read("127.0.0.2"), std::nullopt);
    // Without the raised generation A would take the terminal for its own, as it does for a second
    // row in the same slot, and read it again after B.
    server.end(1); // A's connection dropped; it opens another
    EXPECT_EQ(b.read("127.0.0.2"), std::nullopt);
    // A no longer counts on the slot it had: B holds it now.
    EXPECT_EQ(a.read("127.0.0.2"), std::optional<QString>("estacion B"));
}

TEST(SharedReading, OneCloudStepAtATimeAndOnePerSlot)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    for (Station* s : {&a, &b})
        s->reading.beginCycle("1", "0");
    EXPECT_EQ(a.reading.claimCloud(), std::nullopt);
    EXPECT_EQ(b.reading.claimCloud(), std::optional<QString>("estacion A"));
    a.reading.cloudDone();
    // Later in the same slot: A ran it already.
    server.now = server.now.addSecs(15);
    b.reading.beginCycle("1", "0");
    EXPECT_EQ(b.reading.claimCloud(), std::optional<QString>("estacion A"));
    // From 09:00:25 to 09:01:25, which is slot 0901; now B comes first and A is refused.
    server.now = server.now.addSecs(60);
    for (Station* s : {&a, &b})
        s->reading.beginCycle("1", "0");
    EXPECT_EQ(b.reading.claimCloud(), std::nullopt);
    b.reading.cloudDone();
    EXPECT_EQ(a.reading.claimCloud(), std::optional<QString>("estacion B"));
    // Only the slot marks stay, two slots' worth at most.
    server.now = server.now.addSecs(120);
    a.reading.beginCycle("1", "0");
    EXPECT_EQ(a.reading.claimCloud(), std::nullopt);
    a.reading.cloudDone();
    // The mark of slot 0903 alone: A's mark from 0900 is too old, and in 0901 it was refused.
    EXPECT_EQ(server.heldBy(1), 1);
}

TEST(SharedReading, WithoutTheServersWordTheStationReadsAsAlone)
{
    FakeServer server;
    Station a(server, 1, "estacion A"), b(server, 2, "estacion B");
    ASSERT_EQ(a.reading.claim("127.0.0.2"), std::nullopt);
    // A still holds its lock, but B can no longer learn of it and goes ahead. An outage may thus
    // have a terminal read twice, but does not keep it from being read.
    server.reachable = false;
    EXPECT_EQ(b.reading.claim("127.0.0.2"), std::nullopt);
    EXPECT_EQ(b.reading.claimCloud(), std::nullopt);
}

TEST(SharedReading, StationsStartAtPlacesOfTheirOwnOnlyWhenOthersArePresent)
{
    FakeServer server;
    auto alone = std::make_unique<Station>(server, 1, "lector-relojes uno:/var/lib/kronvia");
    alone->reading.beginCycle("1", "0");
    EXPECT_FALSE(alone->reading.othersPresent());
    EXPECT_EQ(alone->reading.walkOrder(5), (QList<int>{0, 1, 2, 3, 4}));

    Station other(server, 2, "lector-relojes dos:/var/lib/kronvia");
    // Begun again now that a second session is listed on the server; the first cycle began with no
    // other station there.
    alone->reading.beginCycle("1", "0");
    other.reading.beginCycle("1", "0");
    EXPECT_TRUE(alone->reading.othersPresent());
    for (Station* s : {alone.get(), &other}) {
        // The order must be a rotation: every index once, each one after the last, wrapping at the
        // end. A start at 97 would give 97, 98, 99, 0, 1 and so on.
        const QList<int> order = s->reading.walkOrder(100);
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        QList<int> all;
        for (int i = 0; i < 100; ++i)
            all << i;
        EXPECT_EQ(sorted, all);
        for (int i = 1; i < 100; ++i)
            EXPECT_EQ(order[i], (order[0] + i) % 100);
    }
    EXPECT_NE(alone->reading.walkOrder(100).first(), other.reading.walkOrder(100).first());
}

} // namespace
