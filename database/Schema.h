#pragma once
#include <QString>

namespace BD {

// Creates the station's tables in a fresh database named by a connection text
// (see resolveTarget): an SQLite file, created when missing, or a PostgreSQL
// or MariaDB/MySQL database reached over ODBC. Uses a connection of its own, so it can run
// before or beside ConectaBD. False, with the reason in `error`, when the
// database cannot be opened or a statement fails (for instance because a
// table exists already).
bool crearEsquema(const QString& textoConexion, QString* error = nullptr);

// The schema statements of one backend, in order.
enum class SchemaDialect { Sqlite, MariaDb, PostgreSql };
QStringList schemaStatements(SchemaDialect dialect);

} // namespace BD
