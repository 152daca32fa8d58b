#pragma once
#include <memory>
#include <QByteArray>
#include <QString>
#include <QVariantList>

#include "database/BD.h"
#include "database/Failure.h"

class QSqlDatabase;

namespace BD {

// How much of a statement's rows the caller takes.
enum class Rows { All, First };

// One statement on the open connection, as the connection's driver runs it.
// A statement with values is prepared at its first execution and bound anew
// at each one after it.
class Statement {
public:
    virtual ~Statement() = default;
    // Binds `values` in order and runs the statement. `rows` gets a copy of
    // its rows (all of them, or the first only), or a closed row set for a
    // statement that gives no rows. False when it failed: failure() says why.
    virtual bool execute(const QVariantList& values, Rows read, RowSet& rows) = 0;
    virtual Failure failure() const = 0;
};

// Whether a statement that holds `held` from its last execution binds
// `value` anew: a prepared statement keeps its values between executions,
// and binding costs more than this comparison. Texts and whole numbers, the
// values a statement mostly gets again, are compared as what they hold; an
// empty text or byte array and a null one (bound as NULL) compare equal as
// texts but are different values.
inline bool bindsAgain(const QVariant& held, const QVariant& value)
{
    const int type = value.typeId();
    if (held.typeId() != type)
        return true;
    switch (type) {
    case QMetaType::QString: {
        const auto& a = *static_cast<const QString*>(held.constData());
        const auto& b = *static_cast<const QString*>(value.constData());
        return a.isNull() != b.isNull() || a != b;
    }
    case QMetaType::QByteArray: {
        const auto& a = *static_cast<const QByteArray*>(held.constData());
        const auto& b = *static_cast<const QByteArray*>(value.constData());
        return a.isNull() != b.isNull() || a != b;
    }
    case QMetaType::Int:
        return *static_cast<const int*>(held.constData()) != *static_cast<const int*>(value.constData());
    case QMetaType::LongLong:
        return *static_cast<const qlonglong*>(held.constData()) != *static_cast<const qlonglong*>(value.constData());
    default:
        return held != value;
    }
}

// `sql` as a statement of `db`'s driver.
std::unique_ptr<Statement> makeStatement(const QSqlDatabase& db, const QString& sql);

} // namespace BD
