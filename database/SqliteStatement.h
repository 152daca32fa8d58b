#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>

#include "database/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace BD {

// A statement run on an SQLite connection through SQLite's own interface:
// the database parses it once and takes each value as it is, where Qt's
// driver rebinds every value as UTF-16 text at every execution.
//
// Values are bound and rows read in the forms Qt's driver uses, so that what
// is stored and what the station reads back stay the same: a bool, int,
// uint or qlonglong as an integer, a double as a real, bytes as a blob, a
// null QVariant or a null text, bytes or date as NULL, a date or time as its
// ISO text, anything else as its text; an integer reads as qlonglong, a real
// as double, a blob as QByteArray, NULL as a null QVariant, the rest as QString.
class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement() override;
    bool execute(const QVariantList& values, Rows read, RowSet& rows) override;
    Failure failure() const override { return failure_; }

private:
    bool prepare();
    bool bind(int index, const QVariant& value);
    int bindBytes(int index, QByteArray bytes, bool text);
    int bindHeld(int index, bool text);
    bool fail(int code);
    bool fail(const QString& text);

    sqlite3* db_;
    QByteArray sql_;
    sqlite3_stmt* statement_ = nullptr;
    QStringList names_; // of the statement's columns, read once while they stay as many
    Failure failure_;
    // The values the statement holds, and the bytes of each text (UTF-8) or
    // blob among them, which SQLite reads in place until it is bound again.
    QVariantList bound_;
    QList<QByteArray> held_;
};

} // namespace BD
