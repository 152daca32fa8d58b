/*
 * Moves a cursor over rows already copied out of the driver. A set without data is closed, and its
 * readers then answer 0, an empty text or an invalid QVariant rather than reach into d_.
 */
#include "database/RowSetData.h"

namespace BD {

RowSet::RowSet() = default;

RowSet::RowSet(std::shared_ptr<Data> data) : d_(std::move(data)), open_(d_ != nullptr) {}

bool RowSet::isOpen() const
{
    return open_;
}

bool RowSet::eof() const
{
    return !open_ || row_ >= d_->rows.size();
}

void RowSet::moveNext()
{
    if (!eof())
        ++row_;
}

void RowSet::moveFirst()
{
    row_ = 0;
}

int RowSet::count() const
{
    return open_ ? int(d_->rows.size()) : 0;
}

int RowSet::position() const
{
    // Counts from 1, leaving 0 for no current row: of three rows, row_ 2 gives 3 and row_ 3 gives
    // 0.
    return eof() ? 0 : row_ + 1;
}

int RowSet::fieldCount() const
{
    return open_ ? int(d_->names.size()) : 0;
}

QString RowSet::fieldName(int index) const
{
    return open_ && index >= 0 && index < d_->names.size() ? d_->names[index] : QString();
}

QVariant RowSet::value(const QString& name) const
{
    if (!open_)
        return {};
    for (int i = 0; i < d_->names.size(); ++i)
        if (d_->names[i].compare(name, Qt::CaseInsensitive) == 0)
            return value(i);
    return {};
}

QVariant RowSet::value(int index) const
{
    // eof() is also true for a closed set, so d_ is not null beyond this test.
    if (eof() || index < 0 || index >= d_->names.size())
        return {};
    return d_->rows[row_][index];
}

void RowSet::close()
{
    d_.reset();
    open_ = false;
    row_ = 0;
}

} // namespace BD
