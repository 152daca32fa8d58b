#pragma once
#include <QSqlDatabase>
#include <QVariant>

namespace BD {

// The form in which a value is bound on `db` so that the database stores the
// value itself. Qt's ODBC driver hands a text over with its terminating NUL
// counted in its length; the MariaDB/MySQL drivers store that NUL as part of
// the value (which then never equals the same text again), but take the
// text's UTF-8 bytes as the same text, so over ODBC texts travel as bytes.
// The PostgreSQL driver stops at the NUL and refuses bytes for a text
// ("Could not convert binary other than LO type"), so there texts stay texts.
QVariant bindableValue(const QVariant& value, const QSqlDatabase& db);

} // namespace BD
