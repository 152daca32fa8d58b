#include "clocks/SubeBaseLocal.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <QFile>

#include "clocks/CurrentMonth.h"
#include "clocks/Environment.h"
#include "clocks/ImportBatch.h"
#include "clocks/JournalIndex.h"
#include "clocks/LineReader.h"
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "clocks/PunchRows.h"
#include "clocks/StationView.h"
#include "database/BD.h"
#include "support/Ansi.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace Reloj {
namespace {

constexpr int kAvisoCada = 100;

// The lines an import has read. At every hundredth line the title tells
// how far the import got and the user interface runs its pending events; a
// full batch is then committed and journalled. When the batch's rows wait
// for their test (ImportBatch::defers), so do the titles of its hundreds,
// each with the rows new up to its line, until the batch is full or closes.
class Progress {
public:
    Progress(ImportBatch& batch, StationView& view) : batch_(batch), view_(view) {}

    // Counts `n` lines read; false when a batch was not taken.
    bool read(qsizetype n)
    {
        while (n > 0) {
            // Lines up to the next hundred.
            const int upTo = int(std::min<qsizetype>(n, kAvisoCada - read_ % kAvisoCada));
            read_ += upTo;
            n -= upTo;
            if (read_ % kAvisoCada != 0)
                continue;
            hundreds_.push_back({read_, batch_.queued()});
            if (batch_.defers() && !batch_.full())
                continue;
            showWaiting();
            if (batch_.full() && !batch_.close())
                return false;
        }
        return true;
    }

    // Shows the titles that wait, before the batch closes.
    void showWaiting()
    {
        if (hundreds_.empty())
            return;
        batch_.send();
        for (const Hundred& h : hundreds_) {
            view_.setCaption(QStringLiteral("Subiendo a Base Local - Leido: ") + QString::number(h.read)
                             + QStringLiteral(", Nuevos: ") + QString::number(batch_.inserted(h.queued)));
            view_.processEvents();
        }
        hundreds_.clear();
    }

private:
    struct Hundred {
        int read;      // lines read
        size_t queued; // the batch's rows by then
    };
    ImportBatch& batch_;
    StationView& view_;
    int read_ = 0;
    std::vector<Hundred> hundreds_;
};

// The line loop of one import of the punch file `ruta`, open in `file`:
// each line the journal does not hold goes to the batch, as a punch or as a
// line that gives no row.
class Import {
public:
    Import(const QString& ruta, QFile& file, StationView& view) : ruta_(ruta), lines_(file), progress_(batch_, view)
    {
        // The file as this import finds it: what the record of how far it
        // gets holds for. Without it the import reads from the first line
        // and leaves no record.
        hasState_ = ::fstat(file.handle(), &state_) == 0;
    }

    // Reads to the end of the file, or until a stop is asked for or a batch
    // is not taken (by the database or the journal); the open batch is then
    // closed, and its error logged when it was not taken either.
    void run(StationView& view)
    {
        while (!support::stopRequested() && step()) {
        }
        if (written_)
            progress_.showWaiting();
        if (!written_ || !batch_.close()) {
            if (batch_.databaseFailed())
                view.addDatabaseFailure(batch_.error());
            else
                view.addLogLine(batch_.error());
        }
        if (hasState_)
            journal::recuerdaAvance(ruta_, state_, journal_,
                                    batch_.complete() && journals_ == 1 ? lines_.avance() : Avance{});
    }

private:
    // One line, or a run of lines the journal holds; false at the end of
    // the file and when a batch was not taken.
    bool step()
    {
        if (!followMonth())
            return false;
        // Lines the journal holds in the order of the file are passed over
        // together: the file's bytes are the journal's bytes.
        if (const qsizetype known = journal::seguidas(journal_, lines_.pendientes()))
            return counted(lines_.salta(known));
        QByteArrayView line;
        if (!lines_.next(line))
            return false;
        // A line found in the journal needs no decoding, nor does a punch
        // (PunchLines.h).
        if (!batch_.has(line) && !journal::contiene(journal_, line))
            take(line);
        return counted(1);
    }

    // The journal's name follows the month key of this moment. False when
    // the last month's journal did not take its batch.
    bool followMonth()
    {
        const QString& now = month_.key();
        if (now == monthKey_)
            return true;
        monthKey_ = now;
        journal_ = DirWin::DirPrograma() + archivoLogLocal(monthKey_);
        progress_.showWaiting();
        if (!(written_ = batch_.useJournal(journal_, monthKey_)))
            return false;
        // A read from the first line would pass over the lines the last
        // import passed over or journalled, while both files are as it left
        // them: they count as read at once.
        if (++journals_ == 1 && hasState_) {
            const Avance done = journal::avance(ruta_, state_, journal_);
            if (done.bytes > 0 && lines_.empiezaEn(done))
                return counted(done.lineas);
        }
        return true;
    }

    void take(QByteArrayView line)
    {
        const std::optional<CamposMarcacion> punch = leeMarcacion(line);
        if (!punch) {
            batch_.note(line, QStringLiteral("Linea de marcacion no valida: ") + Ansi::decode(line));
        } else if (batch_.setAside(line)) {
            batch_.note(line, QStringLiteral("Marcacion apartada, la base de datos la rechazo %1 veces: ")
                                      .arg(RefusedPunches::kInicios)
                                  + Ansi::decode(line));
        } else if (const std::optional<PunchRow> row = rows_.row(*punch)) {
            batch_.add(line, *row);
        } else {
            batch_.note(line);
        }
    }

    bool counted(qsizetype n) { return written_ = progress_.read(n); }

    const QString ruta_;
    struct stat state_ {};
    bool hasState_ = false;
    LineReader lines_;
    ImportBatch batch_;
    Progress progress_;
    PunchRowMaker rows_;
    CurrentMonth month_;
    QString monthKey_;
    QString journal_;
    int journals_ = 0; // a record of how far the import got holds for one
    bool written_ = true;
    const journal::Ronda round_;
};

} // namespace

int linesPerBatch()
{
    // Enough that the commit's disk syncs are a small part of the batch's
    // time, few enough that an import cut short redoes little. A commit on
    // the embedded file syncs its log and, every thousand pages of log, a
    // checkpoint syncs log and file again; a sync waits longest when other
    // programs keep the disk busy, and a batch's pages are written to the log
    // again at each commit. Beyond about 20,000 lines a batch's changes
    // outgrow SQLite's page cache and are written out twice.
    return BD::esServidor() ? 2000 : 10000;
}

void SubeBaseLocal()
{
    StationView& vista = *environment().view;
    const QString ruta = DirWin::DirPrograma() + archivoMarcaciones(claveMes());
    QFile archivo(ruta);
    if (!archivo.exists())
        return;
    if (!archivo.open(QIODevice::ReadOnly)) {
        vista.addLogLine(QStringLiteral("Error abriendo ") + ruta);
        return;
    }
    Import(ruta, archivo, vista).run(vista);
    archivo.close();
    vista.processEvents();
    vista.setCaption(QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
}

} // namespace Reloj
