/*
 * Converts only QString values, and only over QODBC to servers other than PostgreSQL; everything
 * else is returned as it came.
 */
#include "database/BoundValue.h"

#include <QSqlDriver>

namespace BD {

QVariant bindableValue(const QVariant& value, const QSqlDatabase& db)
{
    if (value.typeId() != QMetaType::QString || db.driverName() != QLatin1String("QODBC")
        || db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        return value;
    return value.toString().toUtf8();
}

} // namespace BD
