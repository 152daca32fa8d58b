/*
 * Runs one SQL text directly on SQLite's C interface, with names and values shaped like those of
 * Qt's driver. The first execute() compiles the text; later ones reuse the compiled statement,
 * bind the values that changed and copy the rows into a RowSet before the reset. bound_ remembers
 * the last values, and held_ owns the bytes SQLite points to. Both fail() overloads record the
 * failure and clear bound_, which makes the next execution bind everything again.
 */
#include "database/SqliteStatement.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "database/RowSetData.h"

namespace BD {
namespace {

// The column's name as Qt's driver gives it: without quotes or the name of
// its table.
QString columnName(sqlite3_stmt* statement, int column)
{
    // Quotes go first, then everything up to the last dot: "pedido"."id" gives id. Without a dot
    // lastIndexOf() returns -1, and the name is taken from position 0, whole.
    QString name = QString::fromUtf8(sqlite3_column_name(statement, column)).remove(QLatin1Char('"'));
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

QVariant columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(statement, column);
        // The bytes are copied, because SQLite's pointer is valid only until the next step or
        // reset.
        return QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, column));
    }
    case SQLITE_NULL:
        return {};
    default: {
        // The text is fetched before its size: fetching may convert the value, and the size must
        // be that of the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    }
}

// Whether Qt's driver would bind `value` as NULL: no value, or a null text,
// bytes or date-time.
bool boundAsNull(const QVariant& value)
{
    // In Qt 6 QVariant::isNull() does not look into the value it holds, so a null QString inside
    // it would pass as a value. Each of these types is therefore asked itself.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime*>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate*>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime*>(value.constData())->isNull();
    default:
        return value.isNull();
    }
}

// `text` in UTF-8 into `bytes`, whose room is kept from one execution to the
// next: the station's texts are short and mostly ASCII, and are encoded here
// without an allocation.
void encodeUtf8(QStringView text, QByteArray& bytes)
{
    // One byte per character is enough while all are ASCII. The first character from 0x80 up
    // discards what was written and has the whole text converted by toUtf8().
    bytes.resize(text.size());
    char* out = bytes.data();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            bytes = text.toUtf8();
            return;
        }
        *out++ = char(c.unicode());
    }
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : db_(db), sql_(sql.toUtf8()) {}

SqliteStatement::~SqliteStatement()
{
    // Finalizing a null statement does nothing, so one that was never prepared needs no test.
    sqlite3_finalize(statement_);
}

bool SqliteStatement::fail(int code)
{
    // The message is read before the reset below, which could replace it.
    failure_ = sqliteFailure(code, QString::fromUtf8(sqlite3_errmsg(db_)));
    bound_.clear();
    if (statement_)
        sqlite3_reset(statement_);
    return false;
}

bool SqliteStatement::fail(const QString& text)
{
    failure_ = Failure();
    failure_.text = text;
    bound_.clear();
    return false;
}

bool SqliteStatement::prepare()
{
    const char* tail = nullptr;
    if (const int code = sqlite3_prepare_v2(db_, sql_.constData(), int(sql_.size()), &statement_, &tail);
        code != SQLITE_OK)
        return fail(code);
    // SQLite reports success but gives no statement for a text that is blank or only a comment.
    if (!statement_)
        return fail(QStringLiteral("la sentencia está vacía"));
    // Like Qt's driver, a text of several statements is refused rather than
    // run in part.
    if (!QByteArrayView(tail, sql_.constData() + sql_.size() - tail).trimmed().isEmpty())
        return fail(QStringLiteral("Unable to execute multiple statements at a time"));
    names_.clear();
    return true;
}

int SqliteStatement::bindBytes(int index, QByteArray bytes, bool text)
{
    // SQLite numbers parameters from 1 and held_ counts from 0. execute() has already given held_
    // its size.
    QByteArray& held = held_[index - 1];
    held = std::move(bytes);
    return bindHeld(index, text);
}

int SqliteStatement::bindHeld(int index, bool text)
{
    const QByteArray& held = held_[index - 1];
    // SQLITE_STATIC means that SQLite keeps the pointer without copying, so the bytes in held_
    // must stay untouched until the parameter is bound again. constData() is not null even for
    // empty bytes, so an empty text is stored as '' and not as NULL.
    return text ? sqlite3_bind_text(statement_, index, held.constData(), int(held.size()), SQLITE_STATIC)
                : sqlite3_bind_blob(statement_, index, held.constData(), int(held.size()), SQLITE_STATIC);
}

bool SqliteStatement::bind(int index, const QVariant& value)
{
    int code;
    if (boundAsNull(value)) {
        code = sqlite3_bind_null(statement_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
            code = sqlite3_bind_int64(statement_, index, *static_cast<const int*>(value.constData()));
            break;
        case QMetaType::Bool:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            // Goes as 64 bits, so that an unsigned 4294967295 stays positive.
            code = sqlite3_bind_int64(statement_, index, value.toLongLong());
            break;
        case QMetaType::QString:
            encodeUtf8(*static_cast<const QString*>(value.constData()), held_[index - 1]);
            code = bindHeld(index, true);
            break;
        case QMetaType::Double:
            code = sqlite3_bind_double(statement_, index, value.toDouble());
            break;
        case QMetaType::QByteArray:
            code = bindBytes(index, value.toByteArray(), false);
            break;
        case QMetaType::QDateTime:
            code = bindBytes(index, value.toDateTime().toString(Qt::ISODateWithMs).toUtf8(), true);
            break;
        case QMetaType::QDate:
            code = bindBytes(index, value.toDate().toString(Qt::ISODate).toUtf8(), true);
            break;
        case QMetaType::QTime:
            code = bindBytes(index, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")).toUtf8(), true);
            break;
        default:
            // A type without a case of its own, such as an unsigned 64-bit number, is bound as its
            // text.
            code = bindBytes(index, value.toString().toUtf8(), true);
            break;
        }
    }
    return code == SQLITE_OK || fail(code);
}

bool SqliteStatement::execute(const QVariantList& values, Rows read, RowSet& rows)
{
    if (!statement_ && !prepare())
        return false;
    // SQLite itself would not complain: a parameter left out would be NULL or keep its earlier
    // value.
    if (sqlite3_bind_parameter_count(statement_) != values.size())
        return fail(QStringLiteral("Parameter count mismatch"));
    // Only the values that changed since the last execution are bound again.
    const bool all = bound_.size() != values.size();
    // True on the first execution with values and after a failure, which empties bound_. The old
    // bytes can go, since every parameter is bound anew below.
    if (all)
        held_ = QList<QByteArray>(values.size());
    for (int i = 0; i < values.size(); ++i) {
        if ((all || bindsAgain(bound_[i], values[i])) && !bind(i + 1, values[i]))
            return false;
    }
    // Noted before the first step, so that a step that fails can clear it through fail().
    bound_ = values;

    // A statement SQLite prepared again after a change of the schema may
    // have other columns.
    const int columns = sqlite3_column_count(statement_);
    if (columns != names_.size()) {
        names_.clear();
        for (int c = 0; c < columns; ++c)
            names_ << columnName(statement_, c);
    }
    std::shared_ptr<RowSet::Data> data;
    // Only a statement with columns gets data, so a query that finds no rows still gives an open
    // set with its column names.
    if (columns > 0) {
        data = std::make_shared<RowSet::Data>();
        data->names = names_;
    }
    int code;
    while ((code = sqlite3_step(statement_)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << columnValue(statement_, c);
        data->rows << row;
        if (read == Rows::First)
            break;
    }
    // Leaving the loop after the first row keeps SQLITE_ROW in `code`, so both that and
    // SQLITE_DONE mean success.
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        return fail(code);
    // A statement left half-read would hold the database file: it is reset
    // at once, keeping its values.
    sqlite3_reset(statement_);
    // Assigned only on success; after a failure the caller's set is as it was.
    rows = data ? RowSet(std::move(data)) : RowSet();
    return true;
}

} // namespace BD
