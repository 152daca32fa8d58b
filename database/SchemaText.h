#pragma once

namespace BD {
// The texts of database/schema/sqlite.sql and mariadb.sql, built into the library.
extern const char* const kSqliteSchema;
extern const char* const kMariaDbSchema;
} // namespace BD
