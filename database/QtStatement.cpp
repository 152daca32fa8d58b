#include "database/QtStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "database/BoundValue.h"
#include "database/RowSetData.h"

namespace BD {
namespace {

// Binds the values that differ from those bound before (`previos`, empty
// for a statement just prepared).
void bindChanged(QSqlQuery& query, const QVariantList& parametros, QVariantList& previos, const QSqlDatabase& db)
{
    const bool todos = previos.size() != parametros.size();
    for (int i = 0; i < parametros.size(); ++i) {
        if (todos || bindsAgain(previos[i], parametros[i]))
            query.bindValue(i, bindableValue(parametros[i], db));
    }
    previos = parametros;
}

// Copies the rows of an executed statement (none for a statement without
// rows); false when the fetch broke off, so that the copy is not complete.
bool copyRows(QSqlQuery& query, Rows read, RowSet& out)
{
    if (!query.isSelect()) {
        out = RowSet();
        return true;
    }
    auto data = std::make_shared<RowSet::Data>();
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        data->names << record.fieldName(i);
    while ((read == Rows::All || data->rows.isEmpty()) && query.next()) {
        QVariantList row;
        row.reserve(record.count());
        // Drivers hand a null over as a typed value that reads as 0 or as a
        // date; the station reads it as "" wherever it turns into text.
        for (int i = 0; i < record.count(); ++i) {
            const QVariant v = query.value(i);
            row << (v.isNull() ? QVariant() : v);
        }
        data->rows << row;
    }
    if (query.lastError().isValid())
        return false;
    if (read == Rows::First)
        query.finish(); // the rest of the rows stays on the server
    out = RowSet(std::move(data));
    return true;
}

} // namespace

QtStatement::QtStatement(const QSqlDatabase& db, const QString& sql) : db_(db), sql_(sql) {}

QtStatement::~QtStatement() = default;

bool QtStatement::execute(const QVariantList& values, Rows read, RowSet& rows)
{
    bool ok = true;
    if (values.isEmpty()) {
        // Sent as it stands, as a statement without values always was.
        query_ = std::make_unique<QSqlQuery>(db_);
        query_->setForwardOnly(true);
        ok = query_->exec(sql_);
    } else {
        if (!query_) {
            query_ = std::make_unique<QSqlQuery>(db_);
            query_->setForwardOnly(true);
            ok = query_->prepare(sql_);
            bound_.clear();
        }
        if (ok) {
            bindChanged(*query_, values, bound_, db_);
            ok = query_->exec();
        }
    }
    if (ok && copyRows(*query_, read, rows))
        return true;
    // A failed query is prepared afresh, and all its values bound again.
    bound_.clear();
    return false;
}

Failure QtStatement::failure() const
{
    return query_ ? failureOf(*query_, db_) : Failure();
}

} // namespace BD
