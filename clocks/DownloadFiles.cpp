#include "clocks/DownloadFiles.h"

#include <utility>

#include <QSet>

#include "clocks/JournalIndex.h"
#include "clocks/PunchFiles.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

// How far back from the end of a file the lines of a run cut short are
// looked for: a block of records of each clock whose journal could not be
// written, many times over.
constexpr qint64 kVentanaSinJournal = 128 * 1024;

// The failure of the export file the activity log told last, and the clocks
// whose downloads met it since: a clock that meets it again is read in the
// next cycle, which tells it again.
struct ReportedFailure {
    QString line;
    QSet<QString> clocks;
};
ReportedFailure& reportedFailure()
{
    static ReportedFailure failure;
    return failure;
}

} // namespace

void DownloadFiles::SinJournal::reinicia()
{
    *this = SinJournal();
}

void DownloadFiles::SinJournal::stop()
{
    activa_ = false;
    lineas_.clear();
}

bool DownloadFiles::SinJournal::tiene(const std::function<QByteArrayList()>& tail, QByteArrayView linea)
{
    if (!activa_)
        return false;
    if (!leida_) {
        leida_ = true;
        for (const QByteArray& l : tail())
            ++lineas_[l];
    }
    // The records a run cut short wrote come first among the new records of
    // the next run, in the same order: the first one that is not there ends
    // the search for good.
    const auto it = lineas_.find(QByteArray::fromRawData(linea.data(), linea.size()));
    if (it == lineas_.end()) {
        stop();
        return false;
    }
    if (--it.value() == 0)
        lineas_.erase(it);
    return true;
}

DownloadFiles::DownloadFiles(const QString& nombreReloj, std::unique_ptr<AppendFile> exportacion)
    : nombreReloj_(nombreReloj), exportacion_(std::move(exportacion)),
      pending_(DirWin::DirPrograma() + archivoExportacionPendiente())
{}

bool DownloadFiles::usaMes(const QString& clave)
{
    if (clave == mes_)
        return true;
    if (!escribe())
        return false;
    const bool primero = mes_.isEmpty();
    mes_ = clave;
    marcaciones_ = std::make_unique<AppendFile>(DirWin::DirPrograma() + archivoMarcaciones(mes_));
    journal_ = std::make_unique<AppendFile>(DirWin::DirPrograma() + archivoJournalReloj(mes_, nombreReloj_),
                                            AppendFile::Busqueda::Si);
    marcacionesSinJournal_.reinicia();
    // A reading that changes journals part way leaves nothing for the next:
    // the places of its records are no longer those of one journal.
    if (primero) {
        conocidos_ = std::make_unique<KnownRecords>(nombreReloj_, journal_->ruta());
    } else {
        conocidos_.reset();
        KnownRecords::olvida(nombreReloj_);
    }
    return true;
}

bool DownloadFiles::conocido(const Marcacion& m, QByteArrayView empleado)
{
    return conocidos_ && conocidos_->conocido(m, empleado);
}

bool DownloadFiles::conoce(QByteArrayView lineaJournal)
{
    return journal_->juntada(lineaJournal) || journal::contiene(journal_->ruta(), lineaJournal);
}

void DownloadFiles::agrega(QByteArrayView lineaJournal, QByteArrayView lineaMarcacion, QByteArrayView lineaExportacion)
{
    const bool leftByCutRun = marcacionesSinJournal_.tiene(
        [this] { return marcaciones_->ultimasLineas(kVentanaSinJournal); }, lineaMarcacion);
    if (!leftByCutRun) {
        marcaciones_->agrega(lineaMarcacion);
        // The records a run cut short left come first: none comes after
        // one that is not there.
        exportacionSinJournal_.stop();
    }
    if (exportacion_) {
        // The export lines end with those waiting for the export file.
        const auto tail = [this] {
            QByteArrayList lines = exportacion_->ultimasLineas(kVentanaSinJournal);
            lines += pending_.lastLines(kVentanaSinJournal);
            return lines;
        };
        if (!leftByCutRun || !exportacionSinJournal_.tiene(tail, lineaExportacion)) {
            exportBlock_ += lineaExportacion;
            exportBlock_ += "\r\n";
        }
    }
    journal_->agrega(lineaJournal);
    ++registrosEnBloque_;
}

bool DownloadFiles::escribeEn(AppendFile& archivo)
{
    if (archivo.escribe())
        return true;
    error_ = archivo.error();
    return false;
}

void DownloadFiles::exportFailed(const QString& error)
{
    exportHealthy_ = false;
    const QString line = error + QStringLiteral("; las lineas de exportacion esperan en ") + pending_.path();
    ReportedFailure& reported = reportedFailure();
    if (reported.line != line || reported.clocks.contains(nombreReloj_)) {
        reported = {line, {nombreReloj_}};
        exportNotice_ = line;
    } else {
        reported.clocks.insert(nombreReloj_);
    }
}

bool DownloadFiles::writeExportLines()
{
    QByteArray lines;
    lines.swap(exportBlock_);
    if (exportHealthy_) {
        int written = 0;
        if (!exportacion_->abre()) {
            exportFailed(exportacion_->error());
        } else if (!exportCaughtUp_ && !pending_.flushTo(*exportacion_, written)) {
            exportFailed(pending_.error());
        } else {
            if (!exportCaughtUp_) {
                exportCaughtUp_ = true;
                reportedFailure() = {};
                if (written > 0)
                    exportNotice_ = QStringLiteral("Lineas de exportacion pendientes escritas en ")
                                    + exportacion_->ruta() + QStringLiteral(": ") + QString::number(written);
            }
            if (lines.isEmpty())
                return true;
            exportacion_->appendLines(lines);
            if (exportacion_->escribe())
                return true;
            exportFailed(exportacion_->error());
        }
    }
    if (pending_.append(lines))
        return true;
    error_ = pending_.error();
    return false;
}

bool DownloadFiles::escribe()
{
    if (registrosEnBloque_ > 0) {
        const int registros = std::exchange(registrosEnBloque_, 0);
        const bool escrito = escribeEn(*marcaciones_) && (!exportacion_ || writeExportLines()) && escribeEn(*journal_);
        if (!escrito) {
            // Lines of the block that were not written yet go with it.
            marcaciones_->descarta();
            exportBlock_.clear();
            journal_->descarta();
            return false;
        }
        guardados_ += registros;
    } else if (exportacion_ && exportHealthy_ && !exportCaughtUp_) {
        // Only the lines waiting move: with nothing new to keep, this cannot fail.
        writeExportLines();
    }
    if (conocidos_)
        conocidos_->confirma();
    return true;
}

void DownloadFiles::recuerda()
{
    if (conocidos_)
        conocidos_->guarda();
}

} // namespace Reloj
