#pragma once
#include <memory>
#include <optional>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QTimer;

namespace BD {

// Session locks of the database server the station's connection is open to,
// on a connection of their own (the station's one connection stays the one
// every statement uses): MariaDB/MySQL user locks (GET_LOCK), PostgreSQL
// advisory locks. A lock belongs to that connection, so it goes when the
// station ends, dies or loses the server; the server drops the connection of
// a station gone silent once it has been idle a few minutes, and a timer
// keeps the live station's connection from looking idle.
//
// Names are given without scope; the locks are scoped to the database (the
// name the server gets carries a digest of the database's name), so two
// companies' databases on one server do not meet. Names reach the server
// only as bound values.
//
// Whoever holds a lock is named as the server knows the holder: a PostgreSQL
// station by the host and program folder it gives as its application name,
// a MariaDB one by its host and connection number.
class ServerLocks {
public:
    enum class Kind { None, MariaDb, PostgreSql };

    // Opens the connection when BD's connection is open to a MariaDB/MySQL or
    // PostgreSQL server; otherwise (or when that first opening fails, see
    // lastError()) kind() is None and nothing is opened.
    // `identity` names this station to the others (PostgreSQL); with
    // `present` the station shows itself as a station using the database
    // (otherStations() of the others lists it) for as long as it lives.
    ServerLocks(const QString& identity, bool present);
    ~ServerLocks();
    ServerLocks(const ServerLocks&) = delete;
    ServerLocks& operator=(const ServerLocks&) = delete;

    Kind kind() const { return kind_; }
    // Takes the lock without waiting: true when this connection holds it
    // now, false when another session holds it, nothing when the server
    // could not be asked (the connection is opened again at the next call).
    std::optional<bool> tryLock(const QString& name);
    void unlock(const QString& name);
    // The session that holds the lock, when it is not this one; "" when none.
    QString holder(const QString& name);
    // The server's clock, in its own time zone.
    std::optional<QDateTime> serverNow();
    // The other stations that use the database now, one text each.
    QStringList otherStations();
    // Why the server could not be asked the last time; "" when it could.
    QString lastError() const { return error_; }
    // Counts the connection's openings: the locks of an earlier one are gone.
    int generation() const { return generation_; }

private:
    struct Connection;
    bool ensureOpen();
    QString scoped(const QString& name) const;

    Kind kind_ = Kind::None;
    QString identity_;
    bool present_ = false;
    QString scope_;
    QString error_;
    int generation_ = 0;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<QTimer> keepAlive_;
};

} // namespace BD
