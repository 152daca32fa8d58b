#pragma once
#include <map>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace station {

// What shared reading needs of the database server: session locks taken
// without waiting, who holds one, the server's clock and the other stations
// that use the database now (BD::ServerLocks behind it).
class LockServer {
public:
    virtual ~LockServer() = default;
    // True: held by this station now; false: another holds it; nothing: the
    // server could not be asked.
    virtual std::optional<bool> tryLock(const QString& name) = 0;
    virtual void unlock(const QString& name) = 0;
    virtual QString holder(const QString& name) = 0;
    virtual std::optional<QDateTime> serverNow() = 0;
    virtual QStringList otherStations() = 0;
    // Changes when the locks held so far were lost with their connection.
    virtual int generation() const = 0;
};

// Several stations on one database server share its terminals and its cloud
// step through the server's locks.
//
// The cloud step runs on one station at a time ("nube"), and once per slot
// ("nube:<slot>", kept as a terminal's slot lock is).
//
// A terminal is read by one station at a time: its lock ("reloj:<address>")
// is taken before the connection and let go after the download. A slot of
// the reading grid is read by one station: the station that reads a terminal
// also takes the lock of the terminal's slot ("lectura:<address>:<slot>")
// and keeps it until its slot and the next are over, so a station whose
// cycle comes later in the slot finds it taken and passes the terminal over.
// Slots are reckoned on the server's clock (the station's own grid settings
// applied to it, half a minute early so that a station whose clock is a
// little ahead meets the others in the same slot), so the stations' own
// clocks only decide when their cycles run; a cycle belongs to the slot in
// which it started, however long it takes. A station that dies loses its
// locks with its connection: the others read its terminals from their next
// cycle on.
//
// Alone on the database a station takes its locks and nothing else shows:
// its terminals are walked in the order of the list; only with other
// stations present does each start at a place of its own in the list.
class SharedReading {
public:
    // `self` names the station (host and program folder).
    SharedReading(LockServer& server, const QString& self);

    // At the start of a cycle, with the grid settings of the cycle.
    void beginCycle(const QString& cada, const QString& desde);
    // Other stations used the database at the start of this cycle.
    bool othersPresent() const { return othersPresent_; }
    // Another station has shown itself since this one started (through its
    // presence, a terminal, a slot or the cloud step).
    bool othersSeen() const { return othersSeen_; }
    // The order in which to walk a list of n terminals.
    QList<int> walkOrder(int n) const;

    // Before a terminal is read: nothing when this station reads it (its
    // lock is then held until done()); else who holds it.
    std::optional<QString> claim(const QString& address);
    void done(const QString& address);

    // The cloud step: nothing when this station runs it (until cloudDone());
    // else who runs it, or who ran it in this slot already.
    std::optional<QString> claimCloud();
    void cloudDone();

    // The slot of the grid that a moment of the server's clock falls in,
    // as "yyMMddHHmm" of its first minute.
    static QString slotOf(const QDateTime& serverTime, const QString& cada, const QString& desde);

private:
    QString heldBy(const QString& name);
    // The slot of the cycle, taken from the server's clock at its first question.
    std::optional<QString> currentSlot();
    void forgetLostLocks();
    void releaseSlotsBefore(const QString& slot);

    LockServer& server_;
    QString self_;
    QString cada_ = QStringLiteral("1");
    QString desde_ = QStringLiteral("0");
    QString cycleSlot_;
    bool othersPresent_ = false;
    bool othersSeen_ = false;
    int generation_ = 0;
    // The slot locks this station holds, by slot.
    std::map<QString, QSet<QString>> slots_;
    bool cloudHeld_ = false;
};

// How a station names itself to the others: "lector-relojes <host>:<program folder>".
QString stationIdentity();

// The lock name's part for a terminal address.
QString addressKey(const QString& address);

// Whether the punch of a line of the month's punch file has its row in
// REGTBL (the import's duplicate test) for an employee of EMPTBL, so that
// the table's upload sends it. Once stations share the database, a
// punch can stand in the punch files of several of them (each station's
// first reading of a terminal takes the whole of its log); the cloud file
// upload then leaves such a punch to the table's upload, which sends each
// row once, under the cloud step's lock.
bool punchInTable(const QString& line);

} // namespace station
