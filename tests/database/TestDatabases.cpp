/*
 * Gives a database test a database of its own: a SQLite file in a temporary folder, or a new
 * database on the MariaDB or PostgreSQL server named by an environment variable.
 * DatabaseTest::SetUp checks through requireServer that the server is configured, then
 * FreshDatabase::create makes the database, has BD create the schema and opens a uniquely named
 * connection. Test statements run through runOn on that connection, apart from the one BD holds.
 * TearDown closes BD's connection first, because the destructor then drops the server's database.
 */
#include "tests/database/TestDatabases.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "database/BD.h"
#include "database/BoundValue.h"
#include "database/ConnectionText.h"
#include "database/Schema.h"

namespace testdb {
namespace {

// Sixteen lower-case hex digits after the prefix keep the name valid without quotes in CREATE
// DATABASE. PostgreSQL folds unquoted names to lower case, so the same spelling also works in the
// connection text.
QString uniqueName(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// The ODBC text of the test server with another database selected.
QString withDatabase(QString odbc, const QString& database)
{
    // The first group keeps the separator, which the replacement puts back:
    // "Driver=X;Database=a;Port=1" becomes "Driver=X;Database=n;Port=1" for a database n.
    static const QRegularExpression key(QStringLiteral("(^|;)\\s*Database\\s*=[^;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString setting = QStringLiteral("Database=") + database;
    if (odbc.contains(key))
        return odbc.replace(key, QStringLiteral("\\1") + setting);
    if (!odbc.endsWith(QLatin1Char(';')))
        odbc += QLatin1Char(';');
    return odbc + setting + QLatin1Char(';');
}

// A failing statement is recorded as a test failure and reported by the result, so the caller goes
// on running. Rows are appended to the list; a null list leaves them unread.
bool runOn(const QString& connection, const QString& sql, const QVariantList& params, QList<QVariantList>* rows)
{
    const QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery query(db);
    bool ok = query.prepare(sql);
    for (const QVariant& v : params)
        query.addBindValue(BD::bindableValue(v, db));
    // After a failed prepare the statement is not executed, so the error shown is the one from
    // prepare.
    ok = ok && query.exec();
    if (!ok) {
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return false;
    }
    while (rows && query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows->append(row);
    }
    return true;
}

struct ServerInfo {
    const char* name;     // as in test names and messages
    const char* variable; // the ODBC text of the test server
    const char* skip;     // set to 1 to skip the server's cases
    const char* service;  // the script that starts the server
};

// Any backend but PostgreSQL gets MariaDB's entry, SQLite too, so callers deal with SQLite
// beforehand.
ServerInfo serverInfo(Backend backend)
{
    if (backend == Backend::PostgreSql)
        return {"PostgreSQL", "KRV_TEST_PGODBC", "KRV_TEST_NO_POSTGRESQL", "postgresql.start"};
    return {"MariaDB", "KRV_TEST_ODBC", "KRV_TEST_NO_MARIADB", "mariadb.start"};
}

} // namespace

std::vector<Backend> allBackends()
{
    return {Backend::Sqlite, Backend::MariaDb, Backend::PostgreSql};
}
std::vector<Backend> serverBackends()
{
    return {Backend::MariaDb, Backend::PostgreSql};
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "SQLite" : serverInfo(info.param).name;
}

// GTEST_SKIP and FAIL return from this function alone, so the caller must check IsSkipped and
// HasFatalFailure before going on. A configured server wins over the skip variable.
void requireServer(Backend backend, QString* text)
{
    const ServerInfo server = serverInfo(backend);
    *text = BD::resolveTarget(qEnvironmentVariable(server.variable)).database;
    if (!text->isEmpty())
        return;
    if (qEnvironmentVariable(server.skip) == QLatin1String("1"))
        GTEST_SKIP() << server.name << " cases skipped (" << server.skip << "=1)";
    FAIL() << server.variable << " is not set: run the tests through scripts/test.sh, which starts a " << server.name
           << " server (scripts/services.d/" << server.service << "), or set " << server.skip << "=1 to skip the "
           << server.name << " cases";
}

std::unique_ptr<FreshDatabase> FreshDatabase::create(Backend backend, QString* why)
{
    // Owned from the start, so an early return runs the destructor, which removes the connection
    // and drops a server database already named.
    std::unique_ptr<FreshDatabase> db(new FreshDatabase);
    db->backend_ = backend;
    db->connection_ = uniqueName("krv_testdb_");

    if (backend == Backend::Sqlite) {
        // Tests derive the kind of a connection from the path's letters, so
        // the folder's random part must not spell MDB.
        do {
            db->dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/krv-db-XXXXXX"));
        } while (db->dir_->path().contains(QLatin1String("mdb"), Qt::CaseInsensitive));
        db->texto_ = db->dir_->filePath(QStringLiteral("krv.sqlite"));
        QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db->connection_);
        own.setDatabaseName(db->texto_);
    } else {
        db->server_ = BD::resolveTarget(qEnvironmentVariable(serverInfo(backend).variable)).database;
        if (db->server_.isEmpty()) {
            *why = QStringLiteral("%1 is not set").arg(QLatin1String(serverInfo(backend).variable));
            return nullptr;
        }
        db->serverDatabase_ = uniqueName("krv_t_");
        QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), db->connection_);
        own.setDatabaseName(db->server_);
        // The first connection goes to the server's configured database, since the new one does
        // not exist yet.
        if (!own.open()) {
            *why = QStringLiteral("cannot reach the %1 test server: ").arg(QLatin1String(serverInfo(backend).name))
                   + own.lastError().text();
            return nullptr;
        }
        if (!QSqlQuery(own).exec(QStringLiteral("CREATE DATABASE ") + db->serverDatabase_)) {
            *why = QStringLiteral("cannot create a test database");
            return nullptr;
        }
        db->texto_ = withDatabase(db->server_, db->serverDatabase_);
        // A new database name takes effect at the next open, so the connection has to be closed
        // before it is changed.
        own.close();
        own.setDatabaseName(db->texto_);
    }
    QString error;
    if (!BD::crearEsquema(db->texto_, &error)) {
        *why = QStringLiteral("cannot create the schema: ") + error;
        return nullptr;
    }
    // Looking the connection up by name also opens it, now that the schema is in place.
    if (!QSqlDatabase::database(db->connection_).isOpen()) {
        *why = QStringLiteral("cannot open the test database");
        return nullptr;
    }
    return db;
}

FreshDatabase::~FreshDatabase()
{
    {
        // The false keeps the lookup from opening the connection again.
        QSqlDatabase own = QSqlDatabase::database(connection_, false);
        own.close();
        if (!serverDatabase_.isEmpty()) {
            // PostgreSQL drops no database that a connection (this one) is on.
            own.setDatabaseName(server_);
            if (own.open())
                QSqlQuery(own).exec(QStringLiteral("DROP DATABASE ") + serverDatabase_);
            own.close();
        }
    }
    // The block above has ended the life of its handle; Qt warns that a connection is still in use
    // if one is left when it is removed.
    QSqlDatabase::removeDatabase(connection_);
}

// An empty list can mean no rows or a failed statement; the failure is recorded in the test.
QList<QVariantList> FreshDatabase::rows(const QString& sql, const QVariantList& params) const
{
    QList<QVariantList> result;
    runOn(connection_, sql, params, &result);
    return result;
}

bool FreshDatabase::exec(const QString& sql, const QVariantList& params) const
{
    return runOn(connection_, sql, params, nullptr);
}

// Must be called while BD is connected, because the session number is read from BD's connection at
// once. The returned function ends that session over the test's own connection, and holds db by
// reference, so db must outlive it. After a reconnection it still aims at the old session.
std::function<void()> connectionCutter(const FreshDatabase& db)
{
    const bool mariadb = db.backend() == Backend::MariaDb;
    const QString session = BD::PrimerValor(mariadb ? QStringLiteral("SELECT CONNECTION_ID()")
                                                    : QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_FALSE(session.isEmpty());
    return [&db, mariadb, session] {
        if (mariadb)
            db.exec(QStringLiteral("KILL ") + session);
        else
            db.rows(QStringLiteral("SELECT pg_terminate_backend(") + session + QLatin1Char(')'));
    };
}

void DatabaseTest::SetUp()
{
    if (isServer(GetParam())) {
        QString text;
        requireServer(GetParam(), &text);
        if (IsSkipped() || HasFatalFailure())
            return;
    }
    QString why;
    db_ = FreshDatabase::create(GetParam(), &why);
    ASSERT_TRUE(db_) << why.toStdString();
}

void DatabaseTest::TearDown()
{
    // PostgreSQL refuses to drop a database in use, so the station must be off it before the
    // reset.
    BD::CierraBD();
    db_.reset();
}

} // namespace testdb
