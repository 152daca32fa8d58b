#pragma once
#include <QString>
#include <QStringList>

namespace BD {

// What a stored connection text stands for on this platform.
struct Target {
    enum class Driver { None, Sqlite, Odbc };
    Driver driver = Driver::None;   // None: the text names a provider we cannot serve
    QString database;               // SQLite file path, or the ODBC connection text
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

// The passwords the text carries: values of "PWD=" and "Password=", also
// inside the Extended Properties of a bridge provider text.
QStringList passwordsOf(const QString& textoConexion);
inline bool holdsPassword(const QString& textoConexion) { return !passwordsOf(textoConexion).isEmpty(); }

} // namespace BD
