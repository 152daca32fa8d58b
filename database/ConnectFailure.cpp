#include "database/ConnectFailure.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "database/ConnectionText.h"
#include "database/Failure.h"

namespace BD {

QString openFailureReason(const QSqlError& error, const QString& textoConexion)
{
    Failure failure = failureOf(error);
    // Also a password that a driver repeats without its key.
    for (const QString& password : passwordsOf(textoConexion))
        failure.text.replace(password, QStringLiteral("***"));
    return failure.reason();
}

QString unsuitableServer(const QSqlDatabase& db)
{
    // Only MariaDB and MySQL know the variable; other servers refuse the query.
    if (db.driverName() != QLatin1String("QODBC") || db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        return {};
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT @@lower_case_table_names")) || !query.next())
        return {};
    if (query.value(0).toString() != QLatin1String("0"))
        return {};
    return QStringLiteral("Base de datos: el servidor distingue mayúsculas y minúsculas en los nombres de tabla "
                          "(lower_case_table_names=0); la estación necesita lower_case_table_names=1 en la "
                          "configuración del servidor");
}

} // namespace BD
