#pragma once
#include <array>
#include <memory>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include "clocks/AppendFile.h"
#include "clocks/Marcacion.h"
#include "clocks/RecordCheck.h"

namespace Reloj {

// The records a download sets aside instead of taking them as punches
// (RecordCheck.h), kept so that an administrator can recover them once the
// terminal's real time is known: the month's "yymm apartadas.txt" beside the
// journals (setAsideFile), one file for every clock, one line per record:
//
//   Porteria Norte,X100,2000-01-01 07:12:05,123,1,0,0,1,reloj reiniciado
//
// clock name, serial, the stamp as the terminal holds it (with its seconds,
// also when it cannot be a date; "0000-00-00" when the driver hands no date),
// employee code, verification, entry/exit, work code, company id and the
// reason: "codigo ilegible", "fecha imposible", "reloj reiniciado" or "fecha
// adelantada". The fields are the record's as the download has them (an FK
// terminal's codes normalised as in its punch lines); a code that is not
// visible ASCII without "," is written as "0x" and the hex digits of its
// bytes, and "," in a clock name or serial becomes ";". A record whose line
// the month's file holds already is not written again: each reading adds
// only the records not set aside before in the month.
class SetAsideRecords {
public:
    SetAsideRecords(const QString& clockName, const QString& serial, qint16 company);
    ~SetAsideRecords();

    // Sets aside record `m` with the code `code` (the bytes of the files) for
    // `why`, in the file of month `month` ("2405").
    void add(const QString& month, Unfit why, const Marcacion& m, QByteArrayView code);
    // Writes the lines gathered. False when the file did not take them, now
    // or at an earlier write: lines not taken are not counted as written (the
    // next reading sets their records aside again) and error() says why the
    // first write failed.
    bool write();
    QString error() const { return error_; }

    // The activity-log line of a reading that set records aside, "Reloj
    // Porteria: 31 marcaciones apartadas (reloj reiniciado 30, fecha
    // imposible 1), 31 nuevas en Marcaciones/2405 apartadas.txt", counting
    // every record set aside and, as "nuevas", those this reading wrote to
    // the file; empty when none was set aside.
    QString summary() const;

private:
    QString clockName_;
    QByteArray start_; // "Porteria Norte,X100,"
    QByteArray end_;   // ",1": the company
    QString month_;
    std::unique_ptr<AppendFile> file_;
    std::array<int, 5> reasons_{};
    int pending_ = 0;
    int written_ = 0;
    QString error_;
};

} // namespace Reloj
