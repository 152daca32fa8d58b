#pragma once
#include <memory>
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
// and binding costs more than this comparison.
inline bool bindsAgain(const QVariant& held, const QVariant& value)
{
    return held.typeId() != value.typeId() || held != value;
}

// `sql` as a statement of `db`'s driver.
std::unique_ptr<Statement> makeStatement(const QSqlDatabase& db, const QString& sql);

} // namespace BD
