#include "database/Failure.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

namespace BD {
namespace {

// The first number in a driver's code text; drivers that give several codes
// put the one of the failure itself first.
int firstNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured().toInt() : 0;
}

// Client-side codes of the MariaDB and MySQL drivers for a server that cannot
// be reached or that dropped the connection; these drivers report some of
// them with a general SQLSTATE (HY000).
bool mysqlConnectionCode(int code)
{
    switch (code) {
    case 1053: // the server is shutting down
    case 1927: // the connection was killed
    case 2002: // cannot connect through the socket
    case 2003: // cannot connect to the server
    case 2006: // the server has gone away
    case 2013: // connection lost during the query
    case 2055: // connection lost at a system call
    case 4031: // disconnected by the server after inactivity
        return true;
    default:
        return false;
    }
}

// Primary SQLite result codes that say the database file cannot be used right
// now (busy, locked, out of memory or space, read-only, unreadable, damaged),
// not that the statement is wrong.
bool sqliteUnavailableCode(int code)
{
    switch (code & 0xff) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 26:
        return true;
    default:
        return false;
    }
}

SQLHANDLE odbcHandle(const QVariant& handle)
{
    if (handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return nullptr;
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

// Reads every diagnostic record of `handle` into `failure`; false when there is none.
bool readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, Failure& failure)
{
    if (!handle)
        return false;
    QStringList texts;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                           SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        if (record == 1)
            failure.sqlState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state), SQL_SQLSTATE_SIZE);
        if (failure.nativeCode == 0)
            failure.nativeCode = int(native);
        const qsizetype shown = qMin<qsizetype>(length, qsizetype(std::size(message)) - 1);
        texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(message), shown).simplified();
    }
    if (texts.isEmpty())
        return false;
    failure.text = texts.join(QLatin1Char(' '));
    return true;
}

bool connectionDead(SQLHANDLE connection)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return connection && SQL_SUCCEEDED(SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))
           && dead == SQL_CD_TRUE;
}

void fromQtError(const QSqlError& error, Failure& failure)
{
    failure.nativeCode = firstNumber(error.nativeErrorCode());
    failure.text = error.databaseText().simplified();
    if (failure.text.isEmpty())
        failure.text = error.driverText().simplified();
}

Failure odbcFailure(const QSqlQuery& query, const QSqlDatabase& db)
{
    Failure failure;
    const SQLHANDLE connection = odbcHandle(db.driver()->handle());
    const bool described = readDiagnostics(SQL_HANDLE_STMT,
                                           query.result() ? odbcHandle(query.result()->handle()) : nullptr, failure)
                           || readDiagnostics(SQL_HANDLE_DBC, connection, failure);
    if (!described)
        fromQtError(query.lastError(), failure);
    failure.connectionLost = failure.sqlState.startsWith(QLatin1String("08"))      // connection exception
                             || failure.sqlState.startsWith(QLatin1String("HYT"))  // no answer in time
                             || failure.sqlState.startsWith(QLatin1String("57P0")) // PostgreSQL shutting down
                             || mysqlConnectionCode(failure.nativeCode)
                             || connectionDead(connection)
                             // A statement that fails without a word from the driver could not
                             // even get a handle of its connection.
                             || (!described && !query.lastError().isValid());
    return failure;
}

} // namespace

QString Failure::reason() const
{
    return QStringLiteral("Base de datos: ") + details();
}

QString Failure::details() const
{
    QString line = text.isEmpty() ? QStringLiteral("sin detalle del driver") : text;
    QStringList codes;
    if (nativeCode != 0)
        codes << QStringLiteral("código ") + QString::number(nativeCode);
    if (!sqlState.isEmpty())
        codes << QStringLiteral("SQLSTATE ") + sqlState;
    if (!codes.isEmpty())
        line += QStringLiteral(" (") + codes.join(QStringLiteral(", ")) + QLatin1Char(')');
    return line;
}

Failure failureOf(const QSqlQuery& query, const QSqlDatabase& db)
{
    Failure failure;
    if (db.driverName() == QLatin1String("QODBC")) {
        failure = odbcFailure(query, db);
    } else {
        fromQtError(query.lastError(), failure);
    }
    failure.text = withoutSecrets(failure.text);
    return failure;
}

Failure failureOf(const QSqlError& error)
{
    Failure failure;
    fromQtError(error, failure);
    failure.text = withoutSecrets(failure.text);
    return failure;
}

Failure sqliteFailure(int resultCode, const QString& message)
{
    Failure failure;
    failure.nativeCode = resultCode;
    failure.text = message.simplified();
    failure.connectionLost = sqliteUnavailableCode(resultCode);
    return failure;
}

QString withoutSecrets(QString text)
{
    static const QRegularExpression secret(
        QStringLiteral("\\b(PWD|PASSWORD)\\s*=\\s*(\\{(?:[^}]|\\}\\})*\\}|[^;\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return text.replace(secret, QStringLiteral("\\1=***"));
}

} // namespace BD
