#pragma once
#include <QString>
#include <QStringList>

namespace BD {

// What a stored connection text stands for on this platform.
struct Target {
    enum class Driver { None, Sqlite, Odbc };
    Driver driver = Driver::None; // None: the text names a provider we cannot serve
    QString database;             // SQLite file path, or the ODBC connection text
    // The text the open connection reports: the provider and data source file
    // for a Jet text, the path for a bare path, and for ODBC the bridge
    // provider followed by the ODBC text. Passwords are left out, as a
    // connection opened without persisted security information does.
    QString reported;
};

// Bare path -> SQLite file; "Provider=Microsoft.Jet.OLEDB..." -> SQLite file of
// its Data Source (the database password of the text is not used);
// text with "Driver={" -> unixODBC unchanged but for separators at its end; "Provider=MSDASQL..." -> unixODBC
// with its ODBC part; any other provider -> Driver::None.
Target resolveTarget(const QString& textoConexion);

// The database name to give Qt's driver for the target: Qt's ODBC driver
// takes a text that names neither a driver nor a server for a data source
// name, so a text with a DSN key comes with that name first.
QString qtDatabaseName(const Target& target);

// Seconds a statement may wait on a server that stopped answering (a cut
// link, a firewall that drops its packets) before the driver gives up and
// the statement fails as on a lost connection.
inline constexpr int kNetworkTimeoutSeconds = 30;

// The ODBC driver a text names ("Driver=", or the driver of its "DSN=" in the
// ODBC manager's data sources), as far as the station knows its options.
enum class OdbcFamily { Other, MariaDb, PostgreSql };
OdbcFamily odbcFamily(const QString& odbc);

// `odbc` with the driver's time-outs that bound every wait on the network,
// each one that the text does not set itself: READ_TIMEOUT, WRITE_TIMEOUT
// and CONN_TIMEOUT of the MariaDB/MySQL driver; KeepaliveTime and
// KeepaliveInterval of the PostgreSQL driver, and in its "pqopt" the
// keepalives_count, tcp_user_timeout and connect_timeout of libpq (the
// keepalives catch a silent server while the station waits for an answer,
// the user time-out while what it sent goes unacknowledged). Other drivers'
// texts are unchanged.
QString withTimeouts(const QString& odbc, OdbcFamily family);

// The ODBC text `odbc` for the PostgreSQL driver with its level of rollback
// on errors set to the whole transaction ("Protocol=7.4-1" added), unless
// the text chooses a level itself ("Protocol=" or its short form "A1=").
// At the level the driver takes by default it sends a savepoint before and
// a release after every statement of a transaction.
QString withTransactionRollback(const QString& odbc);

// The passwords the text carries: values of "PWD=" and "Password=", also
// inside the Extended Properties of a bridge provider text.
QStringList passwordsOf(const QString& textoConexion);
inline bool holdsPassword(const QString& textoConexion)
{
    return !passwordsOf(textoConexion).isEmpty();
}

} // namespace BD
