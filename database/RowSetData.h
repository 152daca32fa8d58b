#pragma once
#include <QList>
#include <QStringList>
#include <QVariantList>

#include "database/BD.h"

namespace BD {

// The rows of one statement, copied out of the driver before it returns.
struct RowSet::Data {
    QStringList names;
    QList<QVariantList> rows;
};

} // namespace BD
