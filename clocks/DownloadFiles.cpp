#include "clocks/DownloadFiles.h"

#include <utility>

#include "clocks/JournalIndex.h"
#include "clocks/PunchFiles.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

// How far back from the end of a file the lines of a run cut short are
// looked for: a block of records of each clock whose journal could not be
// written, many times over.
constexpr qint64 kVentanaSinJournal = 128 * 1024;

} // namespace

void DownloadFiles::SinJournal::reinicia() { *this = SinJournal(); }

bool DownloadFiles::SinJournal::tiene(AppendFile& archivo, QByteArrayView linea)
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
    const auto it = lineas_.find(QByteArray::fromRawData(linea.data(), linea.size()));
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
    if (!marcacionesSinJournal_.tiene(*marcaciones_, lineaMarcacion))
        marcaciones_->agrega(lineaMarcacion);
    if (exportacion_ && !exportacionSinJournal_.tiene(*exportacion_, lineaExportacion))
        exportacion_->agrega(lineaExportacion);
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

bool DownloadFiles::escribe()
{
    if (registrosEnBloque_ > 0) {
        const int registros = std::exchange(registrosEnBloque_, 0);
        const bool escrito =
            escribeEn(*marcaciones_) && (!exportacion_ || escribeEn(*exportacion_)) && escribeEn(*journal_);
        if (!escrito) {
            // Lines of the block that were not written yet go with it.
            marcaciones_->descarta();
            if (exportacion_)
                exportacion_->descarta();
            journal_->descarta();
            return false;
        }
        guardados_ += registros;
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
