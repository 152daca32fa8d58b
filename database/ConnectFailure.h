#pragma once
#include <QString>

class QSqlDatabase;
class QSqlError;

namespace BD {

// One line for standard error on why a connection could not be opened (as
// Failure::reason() writes it), with every password of the connection text
// left out.
QString openFailureReason(const QSqlError& error, const QString& textoConexion);

// Why an open connection cannot serve the station, or "" when it can. The
// station's statements write table names in mixed case (RELOJES, relojes),
// so a MariaDB/MySQL server must compare them regardless of case.
QString unsuitableServer(const QSqlDatabase& db);

} // namespace BD
