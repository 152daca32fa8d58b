#include "database/BD.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "database/BoundValue.h"
#include "database/ConnectFailure.h"
#include "database/ConnectionText.h"
#include "database/Failure.h"
#include "database/FileCheck.h"
#include "database/InsideDriver.h"
#include "database/Statement.h"

namespace BD {
namespace {

const QString kConnectionName = QStringLiteral("krv_bd");
constexpr int kAttempts = 3;
constexpr int kPauseMs = 3000;
// SQLite's synchronous level at which a commit in write-ahead mode leaves the
// log's sync to the next commit above it (or to a checkpoint).
constexpr int kSyncNormal = 1;
// How long a batch waits for another connection's batch to let the lock go
// before the attempt counts as failed; a batch holds it for a second or so.
constexpr int kLockWaitS = 120;

struct State {
    QString reported;    // connection text of the open connection
    QString openedWith;  // the text it was opened with
    QString openFailure; // why the last open failed
    ConnectFailureKind openFailureKind = ConnectFailureKind::Unopened;
    std::function<void(const QString&)> fatal;
    std::function<void(int)> pause;
    bool batchOpen = false;
    // A statement of the open batch failed at least once. Some servers roll
    // back the whole transaction on such a failure (a deadlock), so what the
    // batch did before it can no longer be vouched for.
    bool batchBroken = false;
    Failure batchFailure;    // the first failure of a statement of the open batch
    bool writeAhead = false; // the open connection is to a database file in write-ahead mode
    Server server = Server::File;
    QString heldLock;                   // the MariaDB lock the open batch holds
    BeforeFatal* beforeFatal = nullptr; // innermost living guard
};

State& state()
{
    static State s;
    return s;
}

void defaultFatal(const QString& mensaje)
{
    std::fputs(mensaje.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::exit(EXIT_FAILURE);
}

QSqlDatabase connection()
{
    if (!QSqlDatabase::contains(kConnectionName))
        return {};
    return QSqlDatabase::database(kConnectionName, false);
}

// Writes one reason per distinct failure of the attempts, for whoever reads
// the station's journal.
void reportReasons(const QList<Failure>& failures)
{
    QStringList shown;
    for (const Failure& f : failures) {
        const QString line = f.reason();
        if (shown.contains(line))
            continue;
        shown << line;
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

// The end of the program after the last attempt. Its number is the native code
// of the last failure that has one: a connection that is gone often answers
// the later attempts with no code of its own.
void endProgram(const QList<Failure>& failures)
{
    Failure last = failures.last();
    for (const Failure& f : failures) {
        last.connectionLost = last.connectionLost || f.connectionLost;
        if (f.nativeCode != 0)
            last.nativeCode = f.nativeCode;
    }
    reportReasons(failures);
    const QString mensaje = QStringLiteral(
                                "Se ha perdido la conexión con la base de datos, revise su conexión de red. (")
                            + QString::number(last.nativeCode) + QLatin1Char(')');
    if (BeforeFatal* guard = state().beforeFatal)
        guard->run(last);
    if (state().fatal)
        state().fatal(mensaje);
    else
        defaultFatal(mensaje);
}

// Runs `attempt` under the retry rule: three attempts, each failure followed by
// a pause, then the end of the program. False when the fatal handler returned.
// A template, so that an import's statements are not wrapped in a function
// object each time they run. With `refusal`, a failure by which the database
// refused the statement (not one of reaching it) ends the attempts at once:
// false, with the failure in `refusal`.
template<typename Attempt>
bool withRetries(const Attempt& attempt, Failure* refusal = nullptr)
{
    const InsideDriver inside;
    QList<Failure> failures;
    for (int n = 1; n <= kAttempts; ++n) {
        Failure failure;
        if (attempt(failure))
            return true;
        failures << failure;
        if (state().batchOpen && !std::exchange(state().batchBroken, true))
            state().batchFailure = failure;
        if (refusal && !failure.connectionLost) {
            *refusal = failure;
            return false;
        }
        if (state().pause)
            state().pause(kPauseMs);
        else
            QThread::msleep(kPauseMs);
    }
    endProgram(failures);
    return false;
}

QString forConnection(const QString& sql)
{
    QString statement = sql;
    if (esServidor())
        statement.replace(QLatin1Char('#'), QLatin1Char('\''));
    return statement;
}

// A statement outside the retry rule, whose failure the caller passes over.
void executeIgnoringFailure(const QString& sql)
{
    QSqlQuery query(connection());
    query.exec(sql);
}

// What serves the open ODBC connection `db`. Qt's driver tells PostgreSQL
// and MySQL by the name the driver reports; MariaDB's driver reports its own
// name, which Qt does not know.
Server serverOf(const QSqlDatabase& db)
{
    switch (db.driver()->dbmsType()) {
    case QSqlDriver::PostgreSQL:
        return Server::PostgreSql;
    case QSqlDriver::MySqlServer:
        return Server::MariaDb;
    default:
        break;
    }
    QSqlQuery version(db);
    if (version.exec(QStringLiteral("SELECT VERSION()")) && version.next()
        && version.value(0).toString().contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return Server::MariaDb;
    return Server::Other;
}

bool openConnection(const QString& textoConexion)
{
    const Target target = resolveTarget(textoConexion);
    QSqlDatabase db;
    bool writeAhead = false;
    switch (target.driver) {
    case Target::Driver::None:
        state().openFailure = QStringLiteral("Base de datos: la ubicación no nombra ninguna base de datos que la "
                                             "estación pueda abrir");
        return false;
    case Target::Driver::Sqlite:
        // A missing file is a failed open, as for a database file that is not there.
        if (!QFileInfo(target.database).isFile()) {
            state().openFailure = QStringLiteral("Base de datos: no existe el archivo ") + target.database;
            return false;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
        break;
    case Target::Driver::Odbc:
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), kConnectionName);
        break;
    }
    Target bounded = target;
    if (target.driver == Target::Driver::Odbc) {
        const OdbcFamily family = odbcFamily(target.database);
        bounded.database = withTimeouts(target.database, family);
        // The PostgreSQL driver wraps every statement of a transaction in a
        // savepoint of its own unless told to roll the whole transaction
        // back on a failure, which a batch does anyway (commitBatch).
        if (family == OdbcFamily::PostgreSql)
            bounded.database = withTransactionRollback(bounded.database);
    }
    db.setDatabaseName(qtDatabaseName(bounded));
    bool open = db.open(QString(), QString());
    QSqlError error = db.lastError();
    const Server server = open && target.driver == Target::Driver::Odbc ? serverOf(db) : Server::File;
    if (open && target.driver == Target::Driver::Sqlite) {
        // SQLite reads a file only at the first statement; one that is no
        // SQLite database (a Jet file copied from elsewhere) fails to open
        // here, and one that is no station database is refused before
        // anything is written to it.
        const FileCheck checked = checkFile(db, target.database);
        open = checked.sound;
        error = checked.error;
        if (!open && !checked.refusal.isEmpty()) {
            state().openFailure = checked.refusal;
            state().openFailureKind = checked.kind;
        }
        // In write-ahead mode a commit syncs one file once, where a rollback
        // journal syncs three.
        if (open) {
            QSqlQuery mode(db);
            writeAhead = mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && mode.next()
                         && mode.value(0).toString() == QLatin1String("wal");
        }
    }
    if (!open) {
        if (state().openFailure.isEmpty())
            state().openFailure = openFailureReason(error, textoConexion);
    } else if (const QString why = unsuitableServer(db); !why.isEmpty()) {
        state().openFailure = why;
        open = false;
    }
    if (!open) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
        return false;
    }
    state().reported = target.reported;
    state().openedWith = textoConexion;
    state().writeAhead = writeAhead;
    state().server = server;
    return true;
}

// Commits the connection's open transaction. SQLite's own interface tells
// why a commit failed (a full disk, an I/O error) with its code, which Qt's
// driver leaves out.
bool commitOpenTransaction(QSqlDatabase& db, Failure& failure)
{
    if (db.driverName() != QLatin1String("QSQLITE")) {
        if (db.commit())
            return true;
        failure = failureOf(db.lastError());
        return false;
    }
    const std::unique_ptr<Statement> commit = makeStatement(db, QStringLiteral("COMMIT"));
    RowSet none;
    if (commit->execute({}, Rows::All, none))
        return true;
    failure = commit->failure();
    return false;
}

// 64 bits of `name`, the same in every process: the key of a PostgreSQL
// advisory lock.
qint64 lockKey(const QString& name)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : name.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return qint64(hash);
}

// MariaDB's lock names are server-wide: the name of the open database (as
// its digest, since a lock name has at most 64 characters) keeps two
// databases apart.
const QString kMariaDbLockName = QStringLiteral("CONCAT(?, MD5(DATABASE()))");

void takeMariaDbLock(const QString& name)
{
    Sentencia lock(QStringLiteral("SELECT GET_LOCK(") + kMariaDbLockName + QStringLiteral(", ?)"));
    withRetries([&](Failure& failure) {
        RowSet rows;
        if (!lock.attempt({name, kLockWaitS}, Rows::All, rows, failure))
            return false;
        if (!rows.eof() && rows.value(0).toInt() == 1)
            return true;
        failure = Failure();
        failure.text = QStringLiteral("GET_LOCK: otra conexión tiene el bloqueo %1 desde hace más de %2 s")
                           .arg(name)
                           .arg(kLockWaitS);
        return false;
    });
    state().heldLock = name;
}

// Lets the MariaDB lock of the batch go. A connection that is gone has let
// it go with itself, so a failure is passed over.
void releaseLock()
{
    const QString name = std::exchange(state().heldLock, QString());
    if (name.isEmpty())
        return;
    QSqlQuery release(connection());
    const InsideDriver inside;
    release.prepare(QStringLiteral("SELECT RELEASE_LOCK(") + kMariaDbLockName + QLatin1Char(')'));
    release.addBindValue(bindableValue(name, connection()));
    release.exec();
}

void setSynchronous(int level)
{
    AbreConsulta(QStringLiteral("PRAGMA synchronous=") + QString::number(level));
}

} // namespace

bool ConectaBD(const QString& textoConexion)
{
    const InsideDriver inside;
    if (!conectado()) {
        state().openFailure.clear();
        state().openFailureKind = ConnectFailureKind::Unopened;
        if (!openConnection(textoConexion))
            return false;
        // Servers that do not know the statement (MariaDB, PostgreSQL) already
        // read year-first dates; their refusal is passed over.
        if (esServidor())
            executeIgnoringFailure(QStringLiteral(" SET DATEFORMAT ymd"));
    }
    if (!esServidor())
        executeIgnoringFailure(QStringLiteral("ALTER TABLE  RELOJES ADD SERIALR TEXT(20)"));
    else if (connection().driver()->dbmsType() == QSqlDriver::PostgreSQL)
        executeIgnoringFailure(QStringLiteral("ALTER TABLE  RELOJES ADD SERIALR VARCHAR(20)"));
    else
        executeIgnoringFailure(QStringLiteral("ALTER TABLE  RELOJES ADD SERIALR NVARCHAR(20)"));
    return true;
}

RowSet AbreConsulta(const QString& sql, const QVariantList& parametros)
{
    return Sentencia(sql).abre(parametros);
}

void writeStatus(const QString& sql, const QVariantList& parametros)
{
    // The level cannot change inside a transaction; and a rollback journal
    // needs its syncs to keep the file sound through a power cut.
    const int level = state().writeAhead && !state().batchOpen
                          ? PrimerValor(QStringLiteral("PRAGMA synchronous")).toInt()
                          : kSyncNormal;
    if (level <= kSyncNormal) {
        AbreConsulta(sql, parametros);
        return;
    }
    setSynchronous(kSyncNormal);
    bool lowered = true;
    const auto restore = [&] {
        if (std::exchange(lowered, false))
            setSynchronous(level);
    };
    {
        // Should the statement end the program, whatever runs before the end
        // commits with the wait again.
        const BeforeFatal guard([&](const Failure&) { restore(); });
        AbreConsulta(sql, parametros);
    }
    restore();
}

QString PrimerValor(const QString& sql, const QVariantList& parametros)
{
    RowSet rows = AbreConsulta(sql, parametros);
    const QString valor = rows.eof() ? QString() : rows.value(0).toString();
    rows.close();
    return valor;
}

bool ExisteRegistro(const QString& sql, const QVariantList& parametros)
{
    return Sentencia(sql).existe(parametros);
}

Sentencia::Sentencia(const QString& sql) : sql_(forConnection(sql)) {}

Sentencia::~Sentencia() = default;

bool Sentencia::attempt(const QVariantList& parametros, Rows read, RowSet& rows, Failure& failure)
{
    if (!statement_)
        statement_ = makeStatement(connection(), sql_);
    const bool ok = statement_->execute(parametros, read, rows);
    if (!ok)
        failure = statement_->failure();
    // A failed statement is prepared afresh for the next attempt; one
    // without values is sent as it stands each time.
    if (!ok || parametros.isEmpty())
        statement_.reset();
    return ok;
}

bool Sentencia::run(const QVariantList& parametros, Rows read, RowSet& rows)
{
    return withRetries([&](Failure& failure) { return attempt(parametros, read, rows, failure); });
}

bool Sentencia::runUnlessRefused(const QVariantList& parametros, RowSet& rows, Failure& refusal)
{
    return withRetries([&](Failure& failure) { return attempt(parametros, Rows::All, rows, failure); }, &refusal);
}

RowSet Sentencia::abre(const QVariantList& parametros)
{
    RowSet rows;
    run(parametros, Rows::All, rows);
    return rows;
}

bool Sentencia::existe(const QVariantList& parametros)
{
    RowSet first;
    run(parametros, Rows::First, first);
    return !first.eof();
}

void CierraBD()
{
    if (!QSqlDatabase::contains(kConnectionName))
        return;
    const InsideDriver inside;
    {
        QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnectionName);
    state().reported.clear();
    state().openedWith.clear();
    state().writeAhead = false;
    state().server = Server::File;
    state().heldLock.clear();
    state().batchOpen = false;
}

QString connectFailureReason()
{
    return state().openFailure;
}

ConnectFailureKind connectFailureKind()
{
    return state().openFailureKind;
}

bool conectado()
{
    return connection().isOpen();
}

Server server()
{
    return conectado() ? state().server : Server::File;
}

void beginBatch(const QString& lock)
{
    const InsideDriver inside;
    QSqlDatabase db = connection();
    state().batchBroken = false;
    if (!db.isOpen())
        return;
    const bool locked = !lock.isEmpty();
    if (locked && state().server == Server::MariaDb)
        takeMariaDbLock(lock);
    if (db.driver()->hasFeature(QSqlDriver::Transactions))
        state().batchOpen = db.transaction();
    if (locked && state().server == Server::PostgreSql)
        AbreConsulta(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {lockKey(lock)});
}

bool commitBatch(Failure* why)
{
    if (!std::exchange(state().batchOpen, false)) {
        releaseLock();
        return true;
    }
    const InsideDriver inside;
    QSqlDatabase db = connection();
    Failure failure;
    bool durable = false;
    if (std::exchange(state().batchBroken, false))
        failure = state().batchFailure;
    else
        durable = commitOpenTransaction(db, failure);
    if (!durable) {
        db.rollback();
        if (why)
            *why = failure;
    }
    releaseLock();
    return durable;
}

void rollbackBatch()
{
    const InsideDriver inside;
    if (std::exchange(state().batchOpen, false))
        connection().rollback();
    state().batchBroken = false;
    releaseLock();
}

QString textoConexion()
{
    return conectado() ? state().reported : QString();
}

QString openedWith()
{
    return conectado() ? state().openedWith : QString();
}

bool esServidor()
{
    const QString kind = textoConexion().toUpper();
    return kind.contains(QLatin1String("PROVIDER")) && !kind.contains(QLatin1String("MDB"));
}

void setFatalHandler(std::function<void(const QString& mensaje)> handler)
{
    state().fatal = std::move(handler);
}

BeforeFatal::BeforeFatal(std::function<void(const Failure&)> last) : last_(std::move(last)), outer_(state().beforeFatal)
{
    state().beforeFatal = this;
}

BeforeFatal::~BeforeFatal()
{
    state().beforeFatal = outer_;
}

void BeforeFatal::run(const Failure& failure)
{
    // Runs once, and statements it makes cannot loop back into it.
    state().beforeFatal = outer_;
    if (last_)
        last_(failure);
    // A failing statement made by last_ has already run the outer guards.
    if (outer_ && state().beforeFatal == outer_)
        outer_->run(failure);
}

void setPause(std::function<void(int ms)> pause)
{
    state().pause = std::move(pause);
}

} // namespace BD
