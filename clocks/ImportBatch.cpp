#include "clocks/ImportBatch.h"

#include <utility>

#include "clocks/Environment.h"
#include "clocks/StationView.h"
#include "database/BD.h"

namespace Reloj {
namespace {

// The server's lock of the batches that insert into REGTBL.
const QString kLock = QStringLiteral("REGTBL");

} // namespace

ImportBatch::ImportBatch() : batched_(BatchInsert::available()) {}

ImportBatch::~ImportBatch() = default;

bool ImportBatch::useJournal(const QString& journal, const QString& month)
{
    if (journal_ && journal_->ruta() == journal)
        return true;
    if (!close())
        return false;
    // Open for the rest of the import.
    journal_ = std::make_unique<AppendFile>(journal, AppendFile::Busqueda::Si);
    refused_.emplace(month);
    return true;
}

void ImportBatch::note(QByteArrayView line, const QString& notice)
{
    journal_->agrega(line);
    ++lines_;
    if (!notice.isEmpty())
        notices_ << notice;
}

void ImportBatch::begin()
{
    if (!std::exchange(open_, true))
        BD::beginBatch(kLock);
}

void ImportBatch::add(QByteArrayView line, const PunchRow& row)
{
    begin();
    if (batched_) {
        // Made at the first punch: an import with none sends no statement.
        if (!batchInsert_)
            batchInsert_ = std::make_unique<BatchInsert>();
        rows_.push_back({line.toByteArray(), row});
    } else if (insertLine(line, row))
        ++inserted_, ++insertedByBatch_;
    note(line);
}

// Should its statements end the program, the batch is rolled back and the
// line stays unjournalled, to be tried again by the next start. A refusal is
// recorded, so that a punch the database refuses for good is set aside
// after a few starts.
bool ImportBatch::insertLine(QByteArrayView line, const PunchRow& row)
{
    const BD::BeforeFatal onEnd([&](const BD::Failure& failure) {
        if (!failure.connectionLost)
            refused_->anota(line);
    });
    return lineInsert_.insert(row);
}

void ImportBatch::send()
{
    if (!batched_ || sent_ == rows_.size())
        return;
    std::vector<const PunchRow*> rows;
    rows.reserve(rows_.size() - sent_);
    for (size_t i = sent_; i < rows_.size(); ++i)
        rows.push_back(&rows_[i].row);
    BD::Failure failure;
    const std::optional<std::vector<bool>> fresh = batchInsert_->fresh(rows, taken_, failure);
    if (!fresh) {
        redoLineByLine();
        return;
    }
    for (size_t i = 0; i < fresh->size(); ++i) {
        rows_[sent_ + i].fresh = (*fresh)[i];
        if ((*fresh)[i])
            ++inserted_, ++insertedByBatch_;
    }
    sent_ = rows_.size();
}

int ImportBatch::inserted(size_t queued) const
{
    int later = 0;
    for (size_t i = queued; i < rows_.size(); ++i)
        later += rows_[i].fresh ? 1 : 0;
    return inserted_ - later;
}

void ImportBatch::insertFresh()
{
    std::vector<const PunchRow*> rows;
    for (size_t i = stored_; i < rows_.size(); ++i)
        if (rows_[i].fresh)
            rows.push_back(&rows_[i].row);
    BD::Failure failure;
    if (!batchInsert_->insert(rows, failure))
        redoLineByLine();
    stored_ = rows_.size();
}

// The server refused a statement of the batch: whatever the transaction did
// is rolled back and every row of it is tried again by the line's rule, in
// a new transaction, where the refused line ends the program.
void ImportBatch::redoLineByLine()
{
    BD::rollbackBatch();
    inserted_ -= std::exchange(insertedByBatch_, 0);
    taken_.clear();
    open_ = false;
    begin();
    for (Waiting& waiting : rows_) {
        waiting.fresh = insertLine(waiting.line, waiting.row);
        if (waiting.fresh)
            ++inserted_, ++insertedByBatch_;
    }
    sent_ = stored_ = rows_.size();
}

bool ImportBatch::close()
{
    send();
    if (batched_ && open_)
        insertFresh();
    BD::Failure failure;
    const bool durable = !std::exchange(open_, false) || BD::commitBatch(&failure);
    const QStringList notices = std::exchange(notices_, {});
    lines_ = 0;
    insertedByBatch_ = 0;
    rows_.clear();
    sent_ = stored_ = 0;
    taken_.clear();
    // Rows rolled back leave their lines unjournalled for the next import.
    if (!durable) {
        if (journal_)
            journal_->descarta();
        complete_ = false;
        databaseError_ = QStringLiteral("Error escribiendo en la base de datos: ") + failure.details();
        return false;
    }
    if (!journal_)
        return true;
    if (!journal_->escribe()) {
        complete_ = false;
        return false;
    }
    for (const QString& notice : notices)
        environment().view->addLogLine(notice);
    return true;
}

} // namespace Reloj
