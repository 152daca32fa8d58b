/*
 * Picks how a statement will run: directly on SQLite when the connection's driver exposes that
 * handle, through Qt's SQL classes otherwise.
 */
#include "database/Statement.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include "database/QtStatement.h"
#include "database/SqliteStatement.h"

namespace BD {
namespace {

// The SQLite connection under Qt's driver of `db`, or null.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The cast below trusts the stored type, so the type name is checked first; without a driver
    // or with another handle type, null selects QtStatement.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

std::unique_ptr<Statement> makeStatement(const QSqlDatabase& db, const QString& sql)
{
    if (sqlite3* handle = sqliteHandle(db))
        return std::make_unique<SqliteStatement>(handle, sql);
    return std::make_unique<QtStatement>(db, sql);
}

} // namespace BD
