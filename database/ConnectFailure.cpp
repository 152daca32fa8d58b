#include "database/ConnectFailure.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "database/ConnectionText.h"

namespace BD {

QString openFailureReason(const QSqlError& error, const QString& textoConexion)
{
    // One line: drivers spread their words over several (PostgreSQL's hint).
    QString text = error.databaseText().simplified();
    if (text.isEmpty())
        text = error.driverText().simplified();
    if (text.isEmpty())
        text = QStringLiteral("sin detalle del driver");
    for (const QString& password : passwordsOf(textoConexion))
        text.replace(password, QStringLiteral("***"));
    QString line = QStringLiteral("Base de datos: ") + text;
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    const QRegularExpressionMatch code = number.match(error.nativeErrorCode());
    if (code.hasMatch() && code.captured() != QLatin1String("0"))
        line += QStringLiteral(" (código ") + code.captured() + QLatin1Char(')');
    return line;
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
