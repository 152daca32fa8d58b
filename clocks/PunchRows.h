#pragma once
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "clocks/PunchLines.h"
#include "clocks/TimeTexts.h"
#include "database/BD.h"

namespace Reloj {

// The values of the REGTBL row a punch line gives, in the forms the columns
// take; the other columns are the same for every row (KRVCDG -1, JRNCDG 0,
// REGEDO "N", REGAUTO "S", USRAUD "App").
struct PunchRow {
    int employee = 0; // EMPCDG
    QString date;     // FCHREG, "yyyy/MM/dd"
    QString time;     // HRAREG, "hh:nn"
    int company = 0;  // CIACDG
    QString clock;    // MNTCDG, the first 10 characters of the clock name
    QString stamp;    // HRAAUD, the moment of the import, "yyMMddHHmm"
    int mode = 0;     // ORIREG, the entry/exit mode
};

// Forms the rows of one import's punch lines.
class PunchRowMaker {
public:
    // Empty when the date parts form no moment: such a punch gives no row.
    std::optional<PunchRow> row(const CamposMarcacion& p);

private:
    const QString& clockName(QByteArrayView field);

    int year_ = 0, month_ = 0, day_ = 0;
    QString date_;
    std::vector<QString> times_ = std::vector<QString>(24 * 60);
    QByteArray clockBytes_;
    QString clock_;
    SelloDeAhora now_;
};

// A punch's row goes in unless the employee already has one at that date
// and minute: the duplicate query and the insert, one line at a time, each
// statement prepared once and run under the retry rule.
class LineInsert {
public:
    // True when the row was inserted.
    bool insert(const PunchRow& row);

private:
    BD::Sentencia duplicate_{
        QStringLiteral("SELECT EMPCDG FROM REGTBL WHERE EMPCDG = ? AND FCHREG = ? AND HRAREG = ?")};
    BD::Sentencia insert_{QStringLiteral("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, "
                                         "REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")};
};

// The same rule for a run of rows on a MariaDB or PostgreSQL server, in two
// statements whatever the run's length: one query tells which of the rows
// have a row in REGTBL already (the database compares as the line's query
// does: the rows' values against the columns), then one insert takes the
// others, each once: a row whose employee, date and minute an earlier row
// took is not inserted, as the line's query would find that row. Both run
// in one batch under the server's lock (ImportBatch), so that no other
// station's import adds a row between them.
//
// The statements are written for the server's own forms. On PostgreSQL the
// values travel as one array per column, joined with unnest, so that
// neither the statement nor its plan grows with the run; each row is looked
// up on its own (a lateral subquery), since a plan made while the table was
// still empty would otherwise read the whole table for every run. On
// MariaDB and MySQL they travel as one JSON text read by JSON_TABLE where
// the server has it, else as a derived table of bound rows; there too each
// row is looked up on its own.
class BatchInsert {
public:
    // How the values travel: PostgreSQL arrays, one JSON text (MariaDB 10.6
    // and later, MySQL 8), or bound rows, a hundred a statement.
    enum class Form { Arrays, Json, BoundRows };

    // Whether the open connection's server has these statements.
    static bool available();
    // The form of the open connection's server.
    BatchInsert();
    explicit BatchInsert(Form form) : form_(form) {}

    // The employee, date and minute of a row.
    struct Key {
        int employee;
        QString date;
        QString time;
        friend bool operator==(const Key& a, const Key& b) = default;
    };
    using Keys = QSet<Key>;

    // Per row of `rows`, whether it is to be inserted: the table holds no row
    // of its key, and neither `taken` nor an earlier row does; the keys of
    // those rows join `taken`. The statements run under the retry rule while
    // the database cannot be reached; empty when the database refused one
    // (`failure` then says why), which the line's rule can tell apart.
    std::optional<std::vector<bool>> fresh(const std::vector<const PunchRow*>& rows, Keys& taken, BD::Failure& failure);
    // Inserts `rows`; false when the database refused it.
    bool insert(const std::vector<const PunchRow*>& rows, BD::Failure& failure);

private:
    using Rows = std::span<const PunchRow* const>;
    size_t partSize(const std::vector<const PunchRow*>& rows) const;
    // Sets inTable[from + i] for the rows of `rows` that the table holds.
    bool lookUp(Rows rows, size_t from, std::vector<bool>& inTable, BD::Failure& failure);
    bool insertPart(Rows rows, BD::Failure& failure);
    BD::Sentencia& statement(std::unique_ptr<BD::Sentencia>& held, qsizetype& heldRows, qsizetype rows,
                             QString (*sql)(qsizetype));

    const Form form_;
    // With bound rows each statement is for a number of rows: the last one is kept.
    std::unique_ptr<BD::Sentencia> duplicates_;
    qsizetype duplicatesRows_ = 0;
    std::unique_ptr<BD::Sentencia> insert_;
    qsizetype insertRows_ = 0;
};

size_t qHash(const BatchInsert::Key& key, size_t seed = 0);

} // namespace Reloj
