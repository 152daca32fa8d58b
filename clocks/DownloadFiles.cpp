#include "clocks/DownloadFiles.h"

#include <utility>

#include "clocks/JournalIndex.h"
#include "clocks/PunchFiles.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

// How far back from the end of a file the lines of a run cut short are
// looked for: a block of records of each clock whose journal could not be
// written, many times over.
constexpr qint64 kVentanaSinJournal = 128 * 1024;

} // namespace

void DownloadFiles::SinJournal::reinicia() { *this = SinJournal(); }

bool DownloadFiles::SinJournal::tiene(AppendFile& archivo, const QByteArray& linea)
{
    if (!activa_)
        return false;
    if (!leida_) {
        leida_ = true;
        for (const QByteArray& l : archivo.ultimasLineas(kVentanaSinJournal))
            ++lineas_[l];
    }
    // The records a run cut short wrote come first among the new records of
    // the next run, in the same order: the first one that is not there ends
    // the search for good.
    const auto it = lineas_.find(linea);
    if (it == lineas_.end()) {
        activa_ = false;
        lineas_.clear();
        return false;
    }
    if (--it.value() == 0)
        lineas_.erase(it);
    return true;
}

DownloadFiles::DownloadFiles(const QString& nombreReloj, std::unique_ptr<AppendFile> exportacion)
    : nombreReloj_(nombreReloj), exportacion_(std::move(exportacion))
{
}

bool DownloadFiles::usaMes(const QString& clave)
{
    if (clave == mes_)
        return true;
    if (!escribe())
        return false;
    mes_ = clave;
    marcaciones_ = std::make_unique<AppendFile>(DirWin::DirPrograma() + archivoMarcaciones(mes_));
    journal_ = std::make_unique<AppendFile>(DirWin::DirPrograma() + archivoJournalReloj(mes_, nombreReloj_));
    marcacionesSinJournal_.reinicia();
    return true;
}

bool DownloadFiles::conoce(QByteArrayView lineaJournal)
{
    return (!enBloque_.isEmpty() && enBloque_.contains(lineaJournal.toByteArray()))
        || journal::contiene(journal_->ruta(), lineaJournal);
}

void DownloadFiles::agrega(QByteArrayView lineaJournal, const QString& lineaMarcacion, const QString& lineaExportacion)
{
    const QByteArray marcacion = Ansi::encode(lineaMarcacion);
    if (!marcacionesSinJournal_.tiene(*marcaciones_, marcacion))
        marcaciones_->agrega(marcacion);
    if (exportacion_) {
        const QByteArray exportacion = Ansi::encode(lineaExportacion);
        if (!exportacionSinJournal_.tiene(*exportacion_, exportacion))
            exportacion_->agrega(exportacion);
    }
    journal_->agrega(lineaJournal);
    enBloque_.insert(lineaJournal.toByteArray());
    ++registrosEnBloque_;
}

bool DownloadFiles::escribeEn(AppendFile& archivo)
{
    if (archivo.escribe())
        return true;
    error_ = archivo.error();
    return false;
}

bool DownloadFiles::escribe()
{
    if (registrosEnBloque_ == 0)
        return true;
    const int registros = std::exchange(registrosEnBloque_, 0);
    enBloque_.clear();
    const bool escrito = escribeEn(*marcaciones_) && (!exportacion_ || escribeEn(*exportacion_)) && escribeEn(*journal_);
    if (!escrito) {
        // Lines of the block that were not written yet go with it.
        marcaciones_->descarta();
        if (exportacion_)
            exportacion_->descarta();
        journal_->descarta();
        return false;
    }
    guardados_ += registros;
    return true;
}

} // namespace Reloj
