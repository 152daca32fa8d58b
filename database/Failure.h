#pragma once
#include <QString>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace BD {

// Why one statement failed, as the driver tells it.
struct Failure {
    // The database could not be reached (server down, connection cut or
    // unanswered, database file unavailable): the statement itself was not
    // judged and may well succeed after a new start. Otherwise the database
    // refused it (a constraint, a trigger, a fault in the statement).
    bool connectionLost = false;
    int nativeCode = 0; // the driver's own code; 0 when it gives none
    QString sqlState;   // ODBC drivers only
    QString text;       // the driver's own words, without any password

    // One line for standard error: "Base de datos: <text> (código <n>, SQLSTATE <s>)";
    // the text has its line ends and runs of blanks made single blanks.
    QString reason() const;
    // The same without "Base de datos: ", for a line that names the database itself.
    QString details() const;
};

// The failure of the last execution (or preparation) of `query` on `db`.
// Over ODBC the driver's diagnostics are read from the statement's handle,
// or from the connection's when the statement got none (a connection that
// is gone cannot even make one).
Failure failureOf(const QSqlQuery& query, const QSqlDatabase& db);

// The failure a Qt error tells (the words and code of a failed open).
Failure failureOf(const QSqlError& error);

// The failure an SQLite result code and SQLite's message tell.
Failure sqliteFailure(int resultCode, const QString& message);

// `text` with the value of every password key ("PWD=", "Password=") left out.
QString withoutSecrets(QString text);

} // namespace BD
