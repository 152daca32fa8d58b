#pragma once

namespace BD {
// The texts of database/schema/sqlite.sql, mariadb.sql and postgresql.sql, built into the library.
extern const char* const kSqliteSchema;
extern const char* const kMariaDbSchema;
extern const char* const kPostgreSqlSchema;
} // namespace BD
