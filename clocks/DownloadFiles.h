#pragma once
#include <functional>
#include <memory>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include "clocks/AppendFile.h"
#include "clocks/KnownRecords.h"
#include "clocks/Marcacion.h"
#include "clocks/PendingExport.h"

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
// again. An export line is left out only with the punch line of its record:
// an export line holds no seconds and no verification mode, so a new punch
// can give the export line of one exported earlier.
//
// The export file is an outside system's and holds back nothing: from the
// first write it refuses, the download's export lines wait in order in the
// station's pending file (PendingExport.h), and the punch file and the
// journal go on. The lines waiting go to the export file, ahead of any new
// one, at the first write of the next download that it takes.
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
    // The first call also opens the export file and writes there the lines
    // waiting for it.
    bool escribe();
    QString error() const { return error_; }
    // What the activity log is to say of the export file after the download:
    // why its lines wait (once a cycle, the first clock that finds it
    // failing says it), or that the lines waiting were written; empty when
    // there is nothing to say.
    QString avisoExportacion() const { return exportNotice_; }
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
        // True when `linea` is the next such line (it is then taken out);
        // `tail` gives the last lines of the file at the first question.
        bool tiene(const std::function<QByteArrayList()>& tail, QByteArrayView linea);
        // No line is looked for any more.
        void stop();

    private:
        bool leida_ = false;
        bool activa_ = true;
        QHash<QByteArray, int> lineas_;
    };

    bool escribeEn(AppendFile& archivo);
    // Writes the block's export lines, or keeps them waiting; false when
    // neither could be done.
    bool writeExportLines();
    void exportFailed(const QString& error);

    QString nombreReloj_;
    QString mes_;
    std::unique_ptr<AppendFile> marcaciones_;
    std::unique_ptr<AppendFile> exportacion_;
    PendingExport pending_;
    QByteArray exportBlock_;
    // Until the export file refuses a write in this download.
    bool exportHealthy_ = true;
    // Once no line waits for the export file.
    bool exportCaughtUp_ = false;
    QString exportNotice_;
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
