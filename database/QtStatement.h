#pragma once
#include <memory>
#include <QSqlDatabase>

#include "database/Statement.h"

class QSqlQuery;

namespace BD {

// A statement run through Qt's driver of the connection (ODBC).
class QtStatement : public Statement {
public:
    QtStatement(const QSqlDatabase& db, const QString& sql);
    ~QtStatement() override;
    bool execute(const QVariantList& values, Rows read, RowSet& rows) override;
    Failure failure() const override;

private:
    QSqlDatabase db_;
    QString sql_;
    std::unique_ptr<QSqlQuery> query_;
    QVariantList bound_; // the values the prepared query holds
};

} // namespace BD
