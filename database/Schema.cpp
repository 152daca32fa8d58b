/*
 * Creates the tables of a new database. The connection text decides the Qt driver, the driver
 * decides which of the three built-in schema texts applies, and that text is cut into statements
 * run one by one on a temporary connection. The first refused statement ends the run with its
 * error text; those before it have already been executed.
 */
#include "database/Schema.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include "database/ConnectionText.h"
#include "database/SchemaText.h"

namespace BD {

QStringList schemaStatements(SchemaDialect dialect)
{
    // Indexed by the enum's value, so the order must stay that of SchemaDialect.
    const char* const texts[] = {kSqliteSchema, kMariaDbSchema, kPostgreSqlSchema};
    const QString text = QString::fromUtf8(texts[int(dialect)]);
    QStringList statements;
    QString current;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        // A statement ends only where a line ends in ';'. One in the middle of a line does not
        // split, and text after the last such line is dropped.
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            statements << current;
            current.clear();
        }
    }
    return statements;
}

namespace {

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool runStatements(QSqlDatabase& db, QString* error)
{
    // Over ODBC a server that is not PostgreSQL gets the MariaDB/MySQL schema;
    // another server refuses its first statement.
    SchemaDialect dialect = SchemaDialect::MariaDb;
    if (db.driverName() == QLatin1String("QSQLITE"))
        dialect = SchemaDialect::Sqlite;
    else if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        dialect = SchemaDialect::PostgreSql;
    for (const QString& sql : schemaStatements(dialect)) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            return fail(error, query.lastError().text());
    }
    return true;
}

} // namespace

bool crearEsquema(const QString& textoConexion, QString* error)
{
    const Target target = resolveTarget(textoConexion);
    if (target.driver == Target::Driver::None)
        return fail(error, QStringLiteral("connection text names no database this station can open"));
    // A fresh name each time, because addDatabase() replaces a connection that already has the
    // name.
    const QString name = QStringLiteral("krv_schema_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            target.driver == Target::Driver::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), name);
        db.setDatabaseName(qtDatabaseName(target));
        if (db.open()) {
            ok = runStatements(db, error);
        } else {
            ok = fail(error, db.lastError().text());
        }
        db.close();
    }
    // The inner block has destroyed the QSqlDatabase handle by now; Qt wants no handle left when a
    // connection is removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace BD
