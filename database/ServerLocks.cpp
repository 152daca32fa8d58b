/*
 * Keeps named locks on the database server over an ODBC connection separate from BD's, and tells
 * who holds them. Calls that question the server pass first through ensureOpen(), which connects
 * when needed, finds out the kind of server, computes the scope and takes the presence lock;
 * unlock() does not reopen. scoped() and, for PostgreSQL, keysOf() turn a name into what the
 * server locks. When tryLock() or serverNow() gets no answer it drops the connection, so the next
 * call opens a new session, without the old locks and with a higher generation_.
 */
#include "database/ServerLocks.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>

#include "database/BD.h"
#include "database/ConnectionText.h"

namespace BD {

namespace {

// Presence places of the MariaDB stations: a station holds the first free
// one (user locks cannot be listed, so the others try them all).
constexpr int kPresencePlaces = 32;
// MariaDB refuses longer lock names.
constexpr int kMaxNameLength = 64;
// The server drops a session idle for this long; the station's own session
// asks something more often than that.
constexpr int kIdleLimitSeconds = 180;
// Three beats fit in the idle limit of 180 seconds, so a single lost one does not cost the
// session.
constexpr int kKeepAliveMs = 60000;

QByteArray digest(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
}

// Reads four bytes, highest first. Each passes through quint8, since a negative char would spread
// its sign over the higher bits. The bytes FF FF FF FE give -2.
qint32 word(const QByteArray& bytes, int at)
{
    return qint32(quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
                  | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3])));
}

// The two keys of a PostgreSQL advisory lock for a scoped name.
std::pair<qint32, qint32> keysOf(const QString& scoped)
{
    const QByteArray d = digest(scoped);
    // Eight of the digest's twenty bytes are used, four for each key.
    return {word(d, 0), word(d, 4)};
}

// How pg_locks shows a key (an oid, unsigned).
qint64 asOid(qint32 key)
{
    // The key -2 becomes 4294967294, the same 32 bits read without a sign.
    return qint64(quint32(key));
}

// Cuts at the last colon only when a number follows it: "pc1:51234" gives "pc1", and a host
// without a port stays whole.
QString withoutPort(QString host)
{
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool digits = false;
        host.mid(colon + 1).toUInt(&digits);
        if (digits)
            host.truncate(colon);
    }
    return host;
}

int connectionCount = 0;

} // namespace

// One session with the server, known by its name in Qt's list of connections. No handle is stored
// as a member, because the destructor could not remove the connection cleanly while one was alive.
struct ServerLocks::Connection {
    QString name = QStringLiteral("krv_bd_cerrojos_%1").arg(++connectionCount);
    qint64 sessionId = 0; // MariaDB's connection number, PostgreSQL's backend pid
    // The false keeps Qt from reopening a closed connection here: that would be a new session
    // without the locks, which ensureOpen() would take for the old one.
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    ~Connection()
    {
        {
            QSqlDatabase d = db();
            d.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The rows of a statement, nothing when it failed (`error` says why).
    std::optional<QList<QVariantList>> rows(const QString& sql, const QVariantList& values, QString& error) const
    {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        bool ok = q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok) {
            error = q.lastError().text();
            return std::nullopt;
        }
        // A statement that ran but gave no rows returns an empty list, not nullopt, so callers
        // check for both before they read first().
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
};

ServerLocks::ServerLocks(const QString& identity, bool present) : identity_(identity), present_(present)
{
    if (!BD::esServidor())
        return;
    // ensureOpen() gives up at once on Kind::None, so another value has to stand here for the
    // first attempt.
    kind_ = Kind::MariaDb; // until the open connection says which server it is
    // A failed first opening is final, because None stops every later attempt. A later reopening
    // that merely cannot connect keeps kind_ and is tried again at the next call.
    if (!ensureOpen())
        kind_ = Kind::None;
}

ServerLocks::~ServerLocks() = default;

bool ServerLocks::ensureOpen()
{
    // isOpen() is Qt's own flag and does not ask the server; a session that died is noticed only
    // when a query on it fails.
    if (connection_ && connection_->db().isOpen())
        return true;
    connection_.reset();
    if (kind_ == Kind::None)
        return false;
    // Stays local until the session is set up, so each early return below closes and unregisters
    // it. `db` is declared later and therefore destroyed first, as the removal of the connection
    // requires.
    auto c = std::make_unique<Connection>();
    const Target target = resolveTarget(BD::openedWith());
    if (target.driver != Target::Driver::Odbc) {
        kind_ = Kind::None;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), c->name);
    db.setDatabaseName(qtDatabaseName(target));
    if (!db.open(QString(), QString())) {
        // A driver may repeat parts of the connection text; never its passwords.
        error_ = db.lastError().text();
        for (const QString& password : passwordsOf(BD::openedWith()))
            error_.replace(password, QStringLiteral("***"));
        return false;
    }
    QString error;
    // The driver recognises PostgreSQL. For other servers it only matters that IS_FREE_LOCK can be
    // run; its answer is not read.
    if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        kind_ = Kind::PostgreSql;
    } else if (c->rows(QStringLiteral("SELECT IS_FREE_LOCK('krv')"), {}, error)) {
        // Qt's ODBC driver does not tell MariaDB by its name; only MariaDB
        // and MySQL know user locks.
        kind_ = Kind::MariaDb;
    } else {
        // A server without session locks of the kind the stations share.
        kind_ = Kind::None;
        return false;
    }
    // Column 0 is the database's name, which feeds scope_. Column 1 is the session's number, by
    // which the MariaDB lookups leave this station out.
    std::optional<QList<QVariantList>> first;
    if (kind_ == Kind::MariaDb) {
        c->rows(QStringLiteral("SET SESSION wait_timeout = %1").arg(kIdleLimitSeconds), {}, error);
        first = c->rows(QStringLiteral("SELECT DATABASE(), CONNECTION_ID()"), {}, error);
    } else {
        // The false makes the setting last for the session instead of the current transaction.
        // PostgreSQL by default keeps no more than 63 bytes of the name.
        c->rows(QStringLiteral("SELECT set_config('application_name', ?, false)"), {identity_.left(63)}, error);
        // Older servers do not know the setting; their idle sessions stay.
        c->rows(QStringLiteral("SELECT set_config('idle_session_timeout', '%1s', false)").arg(kIdleLimitSeconds), {},
                error);
        first = c->rows(QStringLiteral("SELECT current_database(), pg_backend_pid()"), {}, error);
    }
    if (!first || first->isEmpty()) {
        error_ = error;
        return false;
    }
    // Eight hex digits, so the prefix that scoped() builds has a fixed length of 13 characters.
    scope_ = QString::fromLatin1(digest(first->first().value(0).toString()).toHex().left(8));
    c->sessionId = first->first().value(1).toLongLong();
    // Must come before the presence lock, which goes through connection_ and needs the scope_ set
    // above.
    connection_ = std::move(c);
    if (present_) {
        if (kind_ == Kind::MariaDb) {
            // GET_LOCK with a wait of 0 answers 1 for a free place and 0 for a taken one. With all
            // 32 taken the loop ends and the station goes on without a place.
            for (int place = 1; place <= kPresencePlaces; ++place) {
                const std::optional<QList<QVariantList>> got = connection_->rows(
                    QStringLiteral("SELECT GET_LOCK(?, 0)"), {scoped(QStringLiteral("estacion:%1").arg(place))}, error);
                if (got && !got->isEmpty() && got->first().value(0).toInt() == 1)
                    break;
            }
        } else {
            // The first key is common to all stations of the database and the second is the
            // session's own pid, so they never compete, and otherStations() finds them by the
            // first key alone.
            connection_->rows(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS integer), pg_backend_pid())"),
                              {keysOf(scoped(QStringLiteral("estacion"))).first}, error);
        }
    }
    // Made once and kept across reconnections, since the callback looks up connection_ at each
    // beat. Being declared after connection_, the timer is destroyed before it.
    if (!keepAlive_) {
        keepAlive_ = std::make_unique<QTimer>();
        keepAlive_->setInterval(kKeepAliveMs);
        QObject::connect(keepAlive_.get(), &QTimer::timeout, [this] {
            QString ignored;
            if (connection_)
                connection_->rows(QStringLiteral("SELECT 1"), {}, ignored);
        });
        keepAlive_->start();
    }
    error_.clear();
    // Raised only after a complete opening. A caller that remembers the value can tell that the
    // locks it took earlier are gone.
    ++generation_;
    return true;
}

QString ServerLocks::scoped(const QString& name) const
{
    const QString prefix = QStringLiteral("krv:") + scope_ + QLatin1Char(':');
    // With the 13 characters of the prefix, names of up to 51 go as they are. A longer one is
    // replaced by its 40 hex digits, 53 characters in all.
    if (prefix.size() + name.size() <= kMaxNameLength)
        return prefix + name;
    return prefix + QString::fromLatin1(digest(name).toHex());
}

std::optional<bool> ServerLocks::tryLock(const QString& name)
{
    if (!ensureOpen())
        return std::nullopt;
    std::optional<QList<QVariantList>> got;
    if (kind_ == Kind::MariaDb) {
        got = connection_->rows(QStringLiteral("SELECT GET_LOCK(?, 0)"), {scoped(name)}, error_);
    } else {
        const auto [k1, k2] = keysOf(scoped(name));
        got = connection_->rows(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))"),
                                {k1, k2}, error_);
    }
    // A null answer means that the server could not decide, and counts as a failed query. Dropping
    // the connection also gives up every other lock it held.
    if (!got || got->isEmpty() || got->first().value(0).isNull()) {
        connection_.reset();
        return std::nullopt;
    }
    // MariaDB's 1 and PostgreSQL's true both read as true.
    return got->first().value(0).toBool();
}

// PostgreSQL counts repeated takes of one lock by the same session, so there each successful
// tryLock() needs its own unlock().
void ServerLocks::unlock(const QString& name)
{
    if (!connection_ || !connection_->db().isOpen())
        return; // a lock of a connection that is gone went with it
    if (kind_ == Kind::MariaDb) {
        connection_->rows(QStringLiteral("SELECT RELEASE_LOCK(?)"), {scoped(name)}, error_);
    } else {
        const auto [k1, k2] = keysOf(scoped(name));
        connection_->rows(QStringLiteral("SELECT pg_advisory_unlock(CAST(? AS integer), CAST(? AS integer))"), {k1, k2},
                          error_);
    }
}

namespace {

// An objsubid of 2 marks advisory locks taken with two keys, classid being the first and objid the
// second. The text ends in a space because callers append a further condition or an ORDER BY.
const char* const kPostgresHolders =
    "SELECT a.application_name, host(a.client_addr), a.pid FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
    "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
    "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
    "AND l.pid <> pg_backend_pid() AND l.classid::bigint = ? ";

QString postgresHolder(const QVariantList& row)
{
    const QString app = row.value(0).toString();
    // The address is null for a session over a local socket, and the parentheses are then left
    // out.
    const QString address = row.value(1).toString();
    QString text = app.isEmpty() ? QStringLiteral("proceso %1").arg(row.value(2).toLongLong()) : app;
    if (!address.isEmpty())
        text += QStringLiteral(" (") + address + QLatin1Char(')');
    return text;
}

} // namespace

QString ServerLocks::holder(const QString& name)
{
    if (!ensureOpen())
        return {};
    QString error;
    if (kind_ == Kind::PostgreSql) {
        const auto [k1, k2] = keysOf(scoped(name));
        const std::optional<QList<QVariantList>> rows = connection_->rows(
            QString::fromLatin1(kPostgresHolders) + QStringLiteral("AND l.objid::bigint = ?"), {asOid(k1), asOid(k2)},
            error);
        return rows && !rows->isEmpty() ? postgresHolder(rows->first()) : QString();
    }
    const std::optional<QList<QVariantList>> used = connection_->rows(QStringLiteral("SELECT IS_USED_LOCK(?)"),
                                                                      {scoped(name)}, error);
    if (!used || used->isEmpty() || used->first().value(0).isNull())
        return {};
    const qint64 id = used->first().value(0).toLongLong();
    // The lock is this session's own, which counts as no other holder.
    if (id == connection_->sessionId)
        return {};
    const std::optional<QList<QVariantList>> host = connection_->rows(
        QStringLiteral("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = ?"), {id}, error);
    // The server may hide the sessions of other users. With host "pc1:51234" and id 57 the text is
    // "pc1 (conexión 57)"; without a host only the part in parentheses remains.
    const QString where = host && !host->isEmpty() ? withoutPort(host->first().value(0).toString()) : QString();
    return (where.isEmpty() ? QString() : where + QLatin1Char(' ')) + QStringLiteral("(conexión %1)").arg(id);
}

std::optional<QDateTime> ServerLocks::serverNow()
{
    if (!ensureOpen())
        return std::nullopt;
    // The server writes the time out as text itself, so no driver converts it on the way.
    const std::optional<QList<QVariantList>> now = connection_->rows(
        kind_ == Kind::MariaDb ? QStringLiteral("SELECT DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s')")
                               : QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')"),
        {}, error_);
    if (!now || now->isEmpty()) {
        connection_.reset();
        return std::nullopt;
    }
    // Its fields as the server shows them; no daylight-saving gap applies.
    const QString text = now->first().value(0).toString();
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // UTC is only a label here: the fields are the server's local time, so the result compares
    // properly with other values from this method, not with a true UTC time.
    return QDateTime(date, time, QTimeZone::utc());
}

QStringList ServerLocks::otherStations()
{
    QStringList out;
    if (!ensureOpen())
        return out;
    QString error;
    if (kind_ == Kind::PostgreSql) {
        const std::optional<QList<QVariantList>> rows = connection_->rows(
            QString::fromLatin1(kPostgresHolders) + QStringLiteral("ORDER BY a.pid"),
            {asOid(keysOf(scoped(QStringLiteral("estacion"))).first)}, error);
        // A failed query counts as an empty list.
        for (const QVariantList& row : rows.value_or(QList<QVariantList>{}))
            out << postgresHolder(row);
        return out;
    }
    // All places are asked in one SELECT with one column each, which saves 32 trips to the server.
    QStringList calls;
    QVariantList names;
    for (int place = 1; place <= kPresencePlaces; ++place) {
        calls << QStringLiteral("IS_USED_LOCK(?)");
        names << scoped(QStringLiteral("estacion:%1").arg(place));
    }
    const std::optional<QList<QVariantList>> used = connection_->rows(
        QStringLiteral("SELECT ") + calls.join(QLatin1Char(',')), names, error);
    if (!used || used->isEmpty())
        return out;
    for (int place = 0; place < kPresencePlaces; ++place) {
        const QVariant id = used->first().value(place);
        // Columns count from 0 and places from 1, so column 0 belongs to "estacion:1". This
        // station's own place is skipped by its session number.
        if (!id.isNull() && id.toLongLong() != connection_->sessionId)
            out << holder(QStringLiteral("estacion:%1").arg(place + 1));
    }
    return out;
}

} // namespace BD
