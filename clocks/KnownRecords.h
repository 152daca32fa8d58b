#pragma once
#include <memory>
#include <QByteArrayView>
#include <QString>
#include "clocks/Marcacion.h"

namespace Reloj {

// The records of a clock's last reading, by their place in the terminal's log,
// whose journal lines the clock's journal held when that reading ended.
//
// A terminal's log only grows between readings, so a steady reading meets
// the records of the one before in the same places. A record that equals, in
// every field its journal line is formed from, the record at its place in the
// last reading has that line, and the journal holds it: the download passes
// over it without forming the line or looking it up. What is compared is the
// fields themselves, never a digest of them, so a record is passed over only
// when its line is the same.
//
// What a reading learnt is kept for the next one only for the journal it
// used, and only while that file is as the reading left it (device, inode,
// size and modification time): a journal that someone else wrote, cut back or
// replaced makes the next reading ask its journal for every record, as it
// always may.
class KnownRecords {
public:
    // For a reading of clock `nombreReloj` whose lines go to journal `journal`
    // (the whole path): what the last reading of that clock into that journal
    // left, when the journal is still as it left it.
    KnownRecords(const QString& nombreReloj, const QString& journal);
    ~KnownRecords();
    KnownRecords(const KnownRecords&) = delete;
    KnownRecords& operator=(const KnownRecords&) = delete;

    // Whether the next record of the reading, `m` with the code `empleado` in
    // the bytes of the files, is the record at its place in the last reading.
    // Records are given in the order of the log, every one of them.
    bool conocido(const Marcacion& m, QByteArrayView empleado);
    // Every record given so far has its journal line in the journal (its
    // block was written, or it was known).
    void confirma();
    // Keeps the confirmed records for the next reading, with the journal as it
    // is now. Records given after the last confirma() are not kept.
    void guarda();

    // Forgets what readings of clock `nombreReloj` left (the clock's reading
    // went to another journal part way).
    static void olvida(const QString& nombreReloj);

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

} // namespace Reloj
