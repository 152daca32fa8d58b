#pragma once
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "clocks/AppendFile.h"
#include "clocks/PunchRows.h"
#include "clocks/RefusedPunches.h"
#include "clocks/SubeBaseLocal.h"

namespace Reloj {

// The lines an import handled since its last commit, all of one journal,
// and the rows they give. Their rows share one transaction, which spares a
// disk sync per row; the lines are journalled only after the rows are
// committed, so that an import cut short journals nothing whose row was
// lost, and the duplicate test stops a row that did reach the table.
//
// On the embedded database each row is tested and inserted as its line
// comes. On a MariaDB or PostgreSQL server the rows wait (defers()): send()
// tests them together and close() inserts the new ones together before the
// commit (BatchInsert), and the batch holds the server's lock "REGTBL" from
// its first row to its commit, so that two stations importing into one
// database at once never both take a punch. When the server refuses one of
// these statements (a constraint, a trigger), the batch is rolled back and
// done again line by line: the line the database refuses for good then ends
// the program under the retry rule and is recorded as refused
// (RefusedPunches). A lost connection ends the program under the retry rule
// of the batch's statement, recording nothing.
class ImportBatch {
public:
    ImportBatch();
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // The journal of month `month` ("yymm") for the lines that follow. A batch of
    // another journal is closed first: false when that journal did not take
    // its lines.
    bool useJournal(const QString& journal, const QString& month);
    // Whether the open batch holds `line` already.
    bool has(QByteArrayView line) const { return journal_->juntada(line); }
    // Whether `line` is a punch the database refused on the last starts,
    // to be journalled without trying it again.
    bool setAside(QByteArrayView line) const { return refused_->apartar(line); }

    // `line` is journalled with the batch. `notice`, when not empty, is an
    // activity-log line about it, shown once the line is journalled, so
    // that it is shown once.
    void note(QByteArrayView line, const QString& notice = QString());
    // `line`, whose punch gives `row`: journalled with the batch, its row
    // inserted unless the table has one of its employee, date and minute.
    void add(QByteArrayView line, const PunchRow& row);
    // Whether rows wait for send() and close().
    bool defers() const { return batched_; }
    // The rows the batch has taken so far.
    size_t queued() const { return rows_.size(); }
    // Tests the rows that wait, so that inserted() counts those to insert.
    void send();
    // The rows this import has inserted, or tested and will insert at
    // close(); with `queued`, those before the batch's `queued`-th row.
    int inserted() const { return inserted_; }
    int inserted(size_t queued) const;

    bool full() const { return lines_ >= limit_; }
    // Tests and inserts the rows that wait, commits the batch's rows, then
    // journals its lines. False when the database did not keep the rows or
    // the journal did not take the lines (error() says why); the lines are
    // then looked at again by the next import, and the duplicate test stops
    // the rows that were committed.
    bool close();
    QString error() const
    {
        return !databaseError_.isEmpty() ? databaseError_ : journal_ ? journal_->error() : QString();
    }
    // Whether the database is what did not take a batch.
    bool databaseFailed() const { return !databaseError_.isEmpty(); }
    // False once lines the batches took were left unjournalled (rolled
    // back or not written).
    bool complete() const { return complete_; }

private:
    struct Waiting {
        QByteArray line;
        PunchRow row;
        bool fresh = false; // tested, to be inserted
    };
    void begin();
    bool insertLine(QByteArrayView line, const PunchRow& row);
    void insertFresh();
    void redoLineByLine();

    bool complete_ = true;
    bool open_ = false; // a transaction is open
    int lines_ = 0;
    const int limit_ = linesPerBatch(); // lines per transaction
    int inserted_ = 0;
    int insertedByBatch_ = 0; // by the open transaction
    QStringList notices_;
    QString databaseError_;
    std::unique_ptr<AppendFile> journal_;
    std::optional<RefusedPunches> refused_;
    LineInsert lineInsert_;
    // On a server: the statements for many rows, and the rows of the open
    // transaction (kept until its commit, should it be done again), of
    // which the first `sent_` are tested and the first `stored_` in the
    // table; the keys of the rows it takes.
    const bool batched_;
    std::unique_ptr<BatchInsert> batchInsert_;
    std::vector<Waiting> rows_;
    size_t sent_ = 0;
    size_t stored_ = 0;
    BatchInsert::Keys taken_;
};

} // namespace Reloj
