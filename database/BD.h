#pragma once
#include <functional>
#include <memory>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "database/Failure.h"

// The station's one connection to its local database.
namespace BD {

class Statement;
enum class Rows;

// A complete client-side copy of a statement's rows.
class RowSet {
public:
    RowSet();
    bool isOpen() const; // false for statements that return no rows, and after close()
    bool eof() const;    // no current row
    void moveNext();
    void moveFirst();
    int count() const;    // exact number of rows
    int position() const; // 1-based number of the current row
    int fieldCount() const;
    QString fieldName(int index) const;
    // Field of the current row, by name regardless of letter case, or by position
    // (0 is the first column). A null value is a null QVariant; an unknown name is too.
    QVariant value(const QString& name) const;
    QVariant value(int index) const;
    void close();

    struct Data;
    explicit RowSet(std::shared_ptr<Data> data);
private:
    std::shared_ptr<Data> d_;
    int row_ = 0;
    bool open_ = false;
};

bool ConectaBD(const QString& textoConexion);
// Why the last ConectaBD gave false, one line for standard error: the
// driver's words and native code (never a password), or the server setting
// that keeps the station from using the database.
QString connectFailureReason();
// What kind of failure the last ConectaBD that gave false met: a database
// that could not be opened or reached, or a database file refused for what
// it holds (damaged, as SQLite finds it, or without the station's tables).
enum class ConnectFailureKind { Unopened, Damaged, WithoutTables };
ConnectFailureKind connectFailureKind();
// Runs a statement with "?" placeholders bound to `parametros` in order; three
// attempts with 3 s pauses, then the end of the program: the driver's reason
// goes to standard error, the guards (BeforeFatal) run and the fatal handler
// gets the message, whose number is the driver's native code.
RowSet AbreConsulta(const QString& sql, const QVariantList& parametros = {});
// Runs a statement that writes a status, under the rule of AbreConsulta: a
// row the next cycle writes again, whose last change a power cut may lose.
// On the embedded database in write-ahead mode its commit is appended to the
// log without waiting for the disk; the next commit that waits takes it
// along, so commits reach the disk in their order and the file stays sound.
// Inside a batch it commits with the batch; a server commits it as always.
void writeStatus(const QString& sql, const QVariantList& parametros = {});
QString PrimerValor(const QString& sql, const QVariantList& parametros = {});
bool ExisteRegistro(const QString& sql, const QVariantList& parametros = {});
void CierraBD();

// A statement prepared once on the open connection and run again and again
// with new values, under the rule of AbreConsulta. The database parses it
// once; a failed attempt prepares it afresh for the next one. It must go
// before the connection is closed.
class Sentencia {
public:
    explicit Sentencia(const QString& sql);
    ~Sentencia();
    Sentencia(const Sentencia&) = delete;
    Sentencia& operator=(const Sentencia&) = delete;

    RowSet abre(const QVariantList& parametros);
    // Whether the statement gives at least one row (only that row is fetched).
    bool existe(const QVariantList& parametros);
    // Under the rule of AbreConsulta while the database cannot be reached;
    // but a statement the database refused is not tried again: false, with
    // the failure in `refusal`, for the caller to answer (a batch done again
    // line by line). A failure inside a batch still makes commitBatch() roll
    // the batch back.
    bool runUnlessRefused(const QVariantList& parametros, RowSet& rows, Failure& refusal);

    // One attempt, outside the retry rule: the module's own statements
    // whose result decides whether an attempt counts as failed (a lock
    // that was not had in time).
    bool attempt(const QVariantList& parametros, Rows read, RowSet& rows, Failure& failure);

private:
    bool run(const QVariantList& parametros, Rows read, RowSet& rows);
    QString sql_;
    std::unique_ptr<Statement> statement_;
};

bool conectado();

// The kind of database behind the open connection, for the few statements
// that are written differently for each: File for the embedded database,
// Other for a server the station has no statements of its own for.
enum class Server { File, MariaDb, PostgreSql, Other };
Server server();

// Groups the statements that follow into one transaction, so that a run of
// inserts shares one disk sync. commitBatch() is true when they are durable;
// false means they were rolled back (the caller must not count them done),
// also when any statement of the batch needed a second attempt. `why` then
// gets the failure of the commit (a full disk, a lost connection), or that
// of the statement's first attempt.
// Without an open connection or transaction support both do nothing and
// commitBatch() is true: every statement then commits on its own.
//
// With a `lock` name, a MariaDB or PostgreSQL server also holds a lock of
// that name in the open database for the batch (GET_LOCK, taken before the
// transaction begins so that its reads start after the lock;
// pg_advisory_xact_lock): another connection's batch with the same lock
// waits until this one has committed or rolled back. It is taken under the
// retry rule. The embedded database has one writer at a time anyway.
void beginBatch(const QString& lock = QString());
bool commitBatch(Failure* why = nullptr);
// Rolls the open batch back and lets its lock go.
void rollbackBatch();
// The connection text the open connection reports, and the kind derived from it.
QString textoConexion();
bool esServidor();
// The text ConectaBD opened the connection with, passwords and all, for a
// second connection of the station's own to the same database; empty when
// none is open. Never shown.
QString openedWith();

// Called with the message when a statement failed three times; the default
// shows nothing, writes the message to standard error and ends the process.
// It is not expected to return.
void setFatalHandler(std::function<void(const QString& mensaje)> handler);
// While it lives, `last` runs right before the fatal handler, so that the
// statement's caller can record what the end of the program interrupts. It
// learns why the statement failed: `connectionLost` is set when any attempt
// found the database unreachable.
class BeforeFatal {
public:
    explicit BeforeFatal(std::function<void(const Failure&)> last);
    ~BeforeFatal();
    BeforeFatal(const BeforeFatal&) = delete;
    BeforeFatal& operator=(const BeforeFatal&) = delete;
    void run(const Failure& failure);
private:
    std::function<void(const Failure&)> last_;
    BeforeFatal* outer_;
};
// The pause between attempts (default: QThread::msleep).
void setPause(std::function<void(int ms)> pause);

} // namespace BD
