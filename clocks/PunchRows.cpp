#include "clocks/PunchRows.h"

#include <algorithm>
#include <span>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "support/Ansi.h"

namespace Reloj {
namespace {

constexpr int kClockLength = 10;
// Rows per statement in the form of bound rows: the driver's work for a
// statement grows faster than its placeholders.
constexpr size_t kBoundRows = 100;

using Rows = std::span<const PunchRow* const>;

// The insert takes the rows the duplicate test found new as they are: the
// other stations' batches wait for the lock this one holds (ImportBatch). An
// insert that looked each row up again would cost a third more on
// PostgreSQL, and eight times as much on MariaDB, whose INSERT ... SELECT
// from the table it inserts into copies the rows it reads first.
const QString kColumns = QStringLiteral("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, "
                                        "REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) ");
// The REGTBL row of the values k.
const QString kInsertFrom = QStringLiteral("SELECT -1, k.f, k.h, k.c, k.e, 0, k.m, 'N', 'S', k.a, 'App', k.o FROM ");

// A PostgreSQL array literal of numbers.
QString numbers(Rows rows, int PunchRow::*field)
{
    QString out = QStringLiteral("{");
    for (const PunchRow* row : rows) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QString::number(row->*field);
    }
    return out + QLatin1Char('}');
}

// A PostgreSQL array literal of texts, each quoted, so that no text can end
// its element or the array.
QString texts(Rows rows, QString PunchRow::*field)
{
    QString out = QStringLiteral("{");
    for (const PunchRow* row : rows) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (const QChar c : row->*field) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

// `count` rows of `columns` placeholders as a MariaDB derived table k with
// the given column names: a first row that names them, the others as one
// table value constructor, which the server parses as one part.
QString derivedTable(qsizetype count, const QStringList& columns)
{
    QString first = QStringLiteral("(SELECT ");
    QString row = QStringLiteral("(");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        first += (i ? QStringLiteral(", ? AS ") : QStringLiteral("? AS ")) + columns[i];
        row += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    row += QLatin1Char(')');
    if (count > 1)
        first += QStringLiteral(" UNION ALL VALUES ") + row + (QStringLiteral(", ") + row).repeated(count - 2);
    return first + QStringLiteral(") AS k");
}

// MariaDB: the row of REGTBL with k's key, looked up for each k: as a
// subquery of its own it is never turned into a join that reads the whole
// index when the table's statistics are those of an empty table.
const QString kFound = QStringLiteral(" WHERE (SELECT 1 FROM REGTBL r WHERE r.EMPCDG = k.e AND r.FCHREG = k.f "
                                      "AND r.HRAREG = k.h LIMIT 1) IS ");

QString mariaDbDuplicates(qsizetype count)
{
    return QStringLiteral("SELECT k.n FROM ") + derivedTable(count, {"n", "e", "f", "h"}) + kFound
           + QStringLiteral("NOT NULL");
}

QString mariaDbInsert(qsizetype count)
{
    const QString row = QStringLiteral("(-1, ?, ?, ?, ?, 0, ?, 'N', 'S', ?, 'App', ?)");
    return kColumns + QStringLiteral("VALUES ") + row + (QStringLiteral(", ") + row).repeated(count - 1);
}

// MariaDB 10.6 and later, MySQL 8: the values as one JSON text, read as rows
// by JSON_TABLE; the key's texts as bytes, compared as the bytes the line's
// query binds.
const QString kJsonKeys = QStringLiteral("JSON_TABLE(CONVERT(? USING utf8mb4), '$[*]' COLUMNS (n FOR ORDINALITY, "
                                         "e INT PATH '$[0]', f VARBINARY(40) PATH '$[1]', "
                                         "h VARBINARY(20) PATH '$[2]')) AS k");
const QString kJsonRows = QStringLiteral(
    "JSON_TABLE(CONVERT(? USING utf8mb4), '$[*]' COLUMNS (f VARCHAR(10) PATH '$[0]', "
    "h VARCHAR(5) PATH '$[1]', c INT PATH '$[2]', e INT PATH '$[3]', "
    "m VARCHAR(10) PATH '$[4]', a VARCHAR(10) PATH '$[5]', o INT PATH '$[6]')) AS k");

QString jsonDuplicates(qsizetype)
{
    return QStringLiteral("SELECT k.n FROM ") + kJsonKeys + kFound + QStringLiteral("NOT NULL");
}

QString jsonInsert(qsizetype)
{
    return kColumns + kInsertFrom + kJsonRows;
}

// The rows' values as one JSON text of arrays, in the order of the columns.
QString json(Rows rows, bool keysOnly)
{
    QJsonArray all;
    for (const PunchRow* row : rows) {
        if (keysOnly)
            all.append(QJsonArray{row->employee, row->date, row->time});
        else
            all.append(
                QJsonArray{row->date, row->time, row->company, row->employee, row->clock, row->stamp, row->mode});
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

// Whether a MariaDB or MySQL server of `version` (VERSION()) has JSON_TABLE.
bool hasJsonTable(const QString& version)
{
    static const QRegularExpression number(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = number.match(version);
    const int major = m.captured(1).toInt(), minor = m.captured(2).toInt();
    if (version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return major > 10 || (major == 10 && minor >= 6);
    return major >= 8;
}

// PostgreSQL: the row of REGTBL with k's key, looked up for each k.
const QString kLookUp = QStringLiteral(" LEFT JOIN LATERAL (SELECT 1 AS found FROM REGTBL r WHERE r.EMPCDG = k.e "
                                       "AND r.FCHREG = k.f AND r.HRAREG = k.h LIMIT 1) AS x ON true WHERE x.found IS ");

QString postgreSqlDuplicates(qsizetype)
{
    return QStringLiteral("SELECT k.n FROM unnest(?::int[], ?::text[], ?::text[]) WITH ORDINALITY AS k(e, f, h, n)")
           + kLookUp + QStringLiteral("NOT NULL");
}

QString postgreSqlInsert(qsizetype)
{
    return kColumns + kInsertFrom
           + QStringLiteral("unnest(?::text[], ?::text[], ?::int[], ?::int[], ?::text[], ?::text[], ?::int[]) "
                            "AS k(f, h, c, e, m, a, o)");
}

} // namespace

std::optional<PunchRow> PunchRowMaker::row(const CamposMarcacion& p)
{
    if (!SelloPositivo(p.anio, p.mes, p.dia, p.hora, p.minuto))
        return std::nullopt;
    // Punches come in the order of time: the date is mostly the last one's.
    if (p.anio != year_ || p.mes != month_ || p.dia != day_) {
        year_ = p.anio, month_ = p.mes, day_ = p.dia;
        date_ = FechaPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
    }
    // A valid moment's hour and minute are in range; each text is formed once.
    QString& time = times_[size_t(p.hora * 60 + p.minuto)];
    if (time.isNull())
        time = HoraPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
    return PunchRow{p.empleado, date_, time, p.empresa, clockName(p.reloj), now_.sello(), p.entradaSalida};
}

// The clock name as MNTCDG takes it, decoded when it differs from the last
// line's: the lines of a file mostly come from a few clocks.
const QString& PunchRowMaker::clockName(QByteArrayView field)
{
    const QByteArrayView bytes = field.first(std::min<qsizetype>(field.size(), kClockLength));
    if (bytes != QByteArrayView(clockBytes_) || clock_.isNull()) {
        clockBytes_ = bytes.toByteArray();
        clock_ = Ansi::decode(bytes);
    }
    return clock_;
}

bool LineInsert::insert(const PunchRow& row)
{
    if (duplicate_.existe({row.employee, row.date, row.time}))
        return false;
    insert_.abre({-1, row.date, row.time, row.company, row.employee, 0, row.clock, QStringLiteral("N"),
                  QStringLiteral("S"), row.stamp, QStringLiteral("App"), row.mode});
    return true;
}

bool BatchInsert::available()
{
    return BD::server() == BD::Server::MariaDb || BD::server() == BD::Server::PostgreSql;
}

BatchInsert::BatchInsert()
    : form_(BD::server() == BD::Server::PostgreSql                              ? Form::Arrays
            : hasJsonTable(BD::PrimerValor(QStringLiteral("SELECT VERSION()"))) ? Form::Json
                                                                                : Form::BoundRows)
{}

size_t qHash(const BatchInsert::Key& key, size_t seed)
{
    return qHashMulti(seed, key.employee, key.date, key.time);
}

BD::Sentencia& BatchInsert::statement(std::unique_ptr<BD::Sentencia>& held, qsizetype& heldRows, qsizetype rows,
                                      QString (*sql)(qsizetype))
{
    // Only bound rows make a statement for a number of rows.
    if (form_ != Form::BoundRows)
        rows = 0;
    if (!held || heldRows != rows) {
        held = std::make_unique<BD::Sentencia>(sql(rows));
        heldRows = rows;
    }
    return *held;
}

// `rows` in the parts that go in one statement each.
template<typename Part>
bool inParts(const std::vector<const PunchRow*>& rows, size_t size, Part part)
{
    for (size_t from = 0; from < rows.size(); from += size)
        if (!part(from, Rows(rows).subspan(from, std::min(size, rows.size() - from))))
            return false;
    return true;
}

std::optional<std::vector<bool>> BatchInsert::fresh(const std::vector<const PunchRow*>& rows, Keys& taken,
                                                    BD::Failure& failure)
{
    std::vector<bool> inTable(rows.size(), false);
    if (!inParts(rows, partSize(rows), [&](size_t from, Rows part) { return lookUp(part, from, inTable, failure); }))
        return std::nullopt;
    std::vector<bool> fresh(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (inTable[i])
            continue;
        Key key{rows[i]->employee, rows[i]->date, rows[i]->time};
        if (taken.contains(key))
            continue;
        taken.insert(std::move(key));
        fresh[i] = true;
    }
    return fresh;
}

size_t BatchInsert::partSize(const std::vector<const PunchRow*>& rows) const
{
    return form_ == Form::BoundRows ? kBoundRows : std::max<size_t>(rows.size(), 1);
}

bool BatchInsert::lookUp(Rows rows, size_t from, std::vector<bool>& inTable, BD::Failure& failure)
{
    QVariantList values;
    QString (*sql)(qsizetype) = nullptr;
    switch (form_) {
    case Form::Arrays:
        values = {numbers(rows, &PunchRow::employee), texts(rows, &PunchRow::date), texts(rows, &PunchRow::time)};
        sql = postgreSqlDuplicates;
        break;
    case Form::Json:
        values = {json(rows, true)};
        sql = jsonDuplicates;
        break;
    case Form::BoundRows:
        values.reserve(qsizetype(rows.size()) * 4);
        for (size_t i = 0; i < rows.size(); ++i)
            values << qlonglong(i + 1) << rows[i]->employee << rows[i]->date << rows[i]->time;
        sql = mariaDbDuplicates;
        break;
    }
    BD::RowSet known;
    if (!statement(duplicates_, duplicatesRows_, qsizetype(rows.size()), sql).runUnlessRefused(values, known, failure))
        return false;
    for (; !known.eof(); known.moveNext()) {
        const qlonglong n = known.value(0).toLongLong();
        if (n >= 1 && n <= qlonglong(rows.size()))
            inTable[from + size_t(n - 1)] = true;
    }
    return true;
}

bool BatchInsert::insert(const std::vector<const PunchRow*>& rows, BD::Failure& failure)
{
    return inParts(rows, partSize(rows), [&](size_t, Rows part) { return insertPart(part, failure); });
}

bool BatchInsert::insertPart(Rows rows, BD::Failure& failure)
{
    QVariantList values;
    QString (*sql)(qsizetype) = nullptr;
    switch (form_) {
    case Form::Arrays:
        values = {texts(rows, &PunchRow::date),       texts(rows, &PunchRow::time),  numbers(rows, &PunchRow::company),
                  numbers(rows, &PunchRow::employee), texts(rows, &PunchRow::clock), texts(rows, &PunchRow::stamp),
                  numbers(rows, &PunchRow::mode)};
        sql = postgreSqlInsert;
        break;
    case Form::Json:
        values = {json(rows, false)};
        sql = jsonInsert;
        break;
    case Form::BoundRows:
        values.reserve(qsizetype(rows.size()) * 7);
        for (const PunchRow* row : rows)
            values << row->date << row->time << row->company << row->employee << row->clock << row->stamp << row->mode;
        sql = mariaDbInsert;
        break;
    }
    BD::RowSet none;
    return statement(insert_, insertRows_, qsizetype(rows.size()), sql).runUnlessRefused(values, none, failure);
}

} // namespace Reloj
