#pragma once
#include <memory>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include "clocks/AppendFile.h"
#include "clocks/KnownRecords.h"
#include "clocks/Marcacion.h"

namespace Reloj {

// The files one clock's download appends to: the month's punch file, the
// export file when there is one and the clock's journal, each kept open for
// the download and written in blocks of records.
//
// A block goes to the punch file first, then to the export file and last to
// the journal, each write checked (AppendFile.h): a record is journalled only
// once its other lines are in their files, and a block that could not be
// written is not journalled at all, so the next reading takes its records
// again. Such a reading may find their lines already at the end of the punch
// or export file (a station killed between the writes, or a journal that
// could not be written): at the first append of a run to each file, the
// lines there that the run's first new records would write are not written
// again.
class DownloadFiles {
public:
    // `exportacion` is the export file, or null when the option is off.
    DownloadFiles(const QString& nombreReloj, std::unique_ptr<AppendFile> exportacion);

    bool exporta() const { return exportacion_ != nullptr; }

    // Uses the files of month `clave` ("2405"), writing the block of the
    // previous month's files first. False when that failed (see error()).
    bool usaMes(const QString& clave);
    // True when the next record of the log, `m` with the code `empleado` in
    // the bytes of the files, is the one at its place in the clock's last
    // reading into the month's journal (KnownRecords.h): its journal line is
    // then in the journal. Asked for every record of the log, in its order.
    bool conocido(const Marcacion& m, QByteArrayView empleado);
    // True when the month's journal holds `lineaJournal` or the block does.
    bool conoce(QByteArrayView lineaJournal);
    // One new record's lines in the bytes of the files (LineasEnBytes);
    // `lineaExportacion` is ignored without export file.
    void agrega(QByteArrayView lineaJournal, QByteArrayView lineaMarcacion, QByteArrayView lineaExportacion);
    // Writes the block. False when a file did not take it: the block's records
    // are then not journalled and error() names the file and the reason.
    bool escribe();
    QString error() const { return error_; }
    // Keeps what this reading learnt of its records for the next reading of
    // the clock, up to the last block written.
    void recuerda();

    // Records whose lines are all written and journalled.
    int guardados() const { return guardados_; }

private:
    // The lines a run cut short left at the end of a file unjournalled.
    class SinJournal {
    public:
        void reinicia();
        // True when `linea` is the next such line (it is then taken out).
        bool tiene(AppendFile& archivo, QByteArrayView linea);

    private:
        bool leida_ = false;
        bool activa_ = true;
        QHash<QByteArray, int> lineas_;
    };

    bool escribeEn(AppendFile& archivo);

    QString nombreReloj_;
    QString mes_;
    std::unique_ptr<AppendFile> marcaciones_;
    std::unique_ptr<AppendFile> exportacion_;
    std::unique_ptr<AppendFile> journal_;
    // Null once the reading moved to another month's journal.
    std::unique_ptr<KnownRecords> conocidos_;
    SinJournal marcacionesSinJournal_;
    SinJournal exportacionSinJournal_;
    int registrosEnBloque_ = 0;
    int guardados_ = 0;
    QString error_;
};

} // namespace Reloj
