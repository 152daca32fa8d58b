#pragma once
// Test databases beside the station's own connection.
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariantList>

#include "database/Schema.h"

namespace e2e {

// A connection of the test's own: an SQLite file or an ODBC text.
class TestDb {
public:
    explicit TestDb(const QString& target, bool odbc = false) : name_(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(odbc ? QStringLiteral("QODBC") : QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(target);
        ok_ = db.open();
        error_ = db.lastError().text();
    }
    ~TestDb()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool ok() const { return ok_; }
    QString error() const { return error_; }
    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        const bool ok = q.exec();
        error_ = q.lastError().text();
        return ok;
    }
    // Statements after it run in one transaction (until the connection closes).
    bool begin() { return QSqlDatabase::database(name_, false).transaction(); }
    // Every row of a query, its columns joined by "|" (null as "NULL").
    QStringList rows(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        QStringList out;
        if (!q.exec(sql))
            return {QStringLiteral("error: ") + q.lastError().text()};
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }
private:
    QString name_;
    bool ok_ = false;
    QString error_;
};

// The ODBC text of a fresh database `name` on the server of `odbcText` (any
// earlier one of that name is dropped); empty when the server refuses.
inline QString freshServerDatabase(const QString& odbcText, const QString& name)
{
    TestDb server(odbcText, true);
    if (!server.ok() || !server.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name)
        || !server.exec(QStringLiteral("CREATE DATABASE ") + name))
        return {};
    static const QRegularExpression database(QStringLiteral("Database=[^;]*"));
    return QString(odbcText).replace(database, QStringLiteral("Database=") + name);
}

} // namespace e2e
