#include "database/BoundValue.h"

namespace BD {

QVariant bindableValue(const QVariant& value, const QSqlDatabase& db)
{
    if (value.typeId() != QMetaType::QString || db.driverName() != QLatin1String("QODBC"))
        return value;
    return value.toString().toUtf8();
}

} // namespace BD
