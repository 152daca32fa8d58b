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

QString uniqueName(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// The ODBC text of the test server with another database selected.
QString withDatabase(QString odbc, const QString& database)
{
    static const QRegularExpression key(QStringLiteral("(^|;)\\s*Database\\s*=[^;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString setting = QStringLiteral("Database=") + database;
    if (odbc.contains(key))
        return odbc.replace(key, QStringLiteral("\\1") + setting);
    if (!odbc.endsWith(QLatin1Char(';')))
        odbc += QLatin1Char(';');
    return odbc + setting + QLatin1Char(';');
}

bool runOn(const QString& connection, const QString& sql, const QVariantList& params, QList<QVariantList>* rows)
{
    const QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery query(db);
    bool ok = query.prepare(sql);
    for (const QVariant& v : params)
        query.addBindValue(BD::bindableValue(v, db));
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

} // namespace

std::vector<Backend> allBackends() { return {Backend::Sqlite, Backend::MariaDb}; }

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "SQLite" : "MariaDB";
}

std::unique_ptr<FreshDatabase> FreshDatabase::create(Backend backend, QString* why)
{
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
        const QString server = BD::resolveTarget(qEnvironmentVariable("KRV_TEST_ODBC")).database;
        if (server.isEmpty()) {
            *why = QStringLiteral("KRV_TEST_ODBC is not set: run the tests through scripts/test.sh, which starts "
                                  "a MariaDB server, or set KRV_TEST_NO_MARIADB=1 to skip the MariaDB cases");
            return nullptr;
        }
        db->serverDatabase_ = uniqueName("krv_t_");
        QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), db->connection_);
        own.setDatabaseName(server);
        if (!own.open()) {
            *why = QStringLiteral("cannot reach the MariaDB test server: ") + own.lastError().text();
            return nullptr;
        }
        if (!QSqlQuery(own).exec(QStringLiteral("CREATE DATABASE ") + db->serverDatabase_)) {
            *why = QStringLiteral("cannot create a test database");
            return nullptr;
        }
        db->texto_ = withDatabase(server, db->serverDatabase_);
        own.close();
        own.setDatabaseName(db->texto_);
    }
    QString error;
    if (!BD::crearEsquema(db->texto_, &error)) {
        *why = QStringLiteral("cannot create the schema: ") + error;
        return nullptr;
    }
    if (!QSqlDatabase::database(db->connection_).isOpen()) {
        *why = QStringLiteral("cannot open the test database");
        return nullptr;
    }
    return db;
}

FreshDatabase::~FreshDatabase()
{
    if (!serverDatabase_.isEmpty())
        QSqlQuery(QSqlDatabase::database(connection_)).exec(QStringLiteral("DROP DATABASE ") + serverDatabase_);
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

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

void DatabaseTest::SetUp()
{
    QString why;
    if (GetParam() == Backend::MariaDb && qEnvironmentVariableIsEmpty("KRV_TEST_ODBC")
        && qEnvironmentVariable("KRV_TEST_NO_MARIADB") == QLatin1String("1"))
        GTEST_SKIP() << "MariaDB cases skipped (KRV_TEST_NO_MARIADB=1)";
    db_ = FreshDatabase::create(GetParam(), &why);
    ASSERT_TRUE(db_) << why.toStdString();
}

void DatabaseTest::TearDown()
{
    BD::CierraBD();
    db_.reset();
}

} // namespace testdb
