#pragma once

namespace Reloj {

// Carries the lines of this month's punch file into REGTBL: each line not yet
// in the month's local import journal is checked, inserted unless the
// employee already has a row at that date and minute, and journalled. An
// import goes on from where the last one got while the punch file and the
// journal are as that one left them (journal::avance), counting the lines
// before as read.
//
// A line that has not exactly 12 fields, or whose year, month, day, hour, minute,
// employee code, entry/exit mode or company id is not a whole 32-bit number,
// is journalled and skipped with one activity-log line, shown once the line
// is journalled; it never reaches the database.
//
// Lines are journalled in batches, after their rows are committed, through
// the journal kept open for the import. A journal that does not take a batch
// ends the import with "Error escribiendo <ruta>: <motivo>", and a batch the
// database does not commit (a full disk) with "Error escribiendo en la base
// de datos: <motivo>" (StationView::addDatabaseFailure); the batch's lines
// are looked at again by the next import. On a MariaDB or PostgreSQL server
// a batch's rows are tested and inserted together, under a lock that keeps
// other stations' imports out of the batch (ImportBatch.h); the title of
// each hundredth line then waits for that test.
//
// A statement that ends the program journals nothing: a lost connection
// leaves the batch to the next start, and a refusal is recorded so that a
// line refused on a few starts in a row is set aside with one activity-log
// line (RefusedPunches.h).
void SubeBaseLocal();

// Lines journalled at once, after their rows are committed in one
// transaction, on the open connection: more on the embedded file, whose
// commits each wait for the disk, than on a server.
int linesPerBatch();

} // namespace Reloj
