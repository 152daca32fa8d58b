#pragma once
#include <QSqlError>
#include <QString>

#include "database/BD.h"

class QSqlDatabase;

namespace BD {

// Whether the database file Qt's SQLite driver has just opened can serve the
// station: SQLite finds it sound (PRAGMA quick_check reads every page once)
// and it holds the station's tables. Nothing is written to the file.
struct FileCheck {
    bool sound = false;
    // For a file refused for what it holds: which refusal, and its line for
    // standard error. Empty for a file that could not be read at all (busy,
    // unreadable), whose failure is `error`.
    ConnectFailureKind kind = ConnectFailureKind::Unopened;
    QString refusal;
    QSqlError error;
};

FileCheck checkFile(const QSqlDatabase& db, const QString& path);

} // namespace BD
