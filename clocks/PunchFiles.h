#pragma once
#include <QDate>
#include <QString>

namespace Reloj {

// Names of the punch files under the program directory's "Marcaciones"
// folder. The month key is always the current date ("yymm"), never the date
// of a punch, so every calendar month starts a new set of files.

QString claveMes();
// The month key of `fecha`.
QString claveMes(const QDate& fecha);

// A clock name as one file-name component: path separators, the characters
// Windows file names cannot hold and control characters become "_", a run of
// two or more dots becomes as many "_", and the name is cut to 120 characters
// so that the whole file name stays within the limits of a file system.
QString nombreEnArchivo(const QString& nombreReloj);

// "/Marcaciones/2405 Porteria Norte.txt"
QString archivoJournalReloj(const QString& mes, const QString& nombreReloj);
// "/Marcaciones/2405.txt"
QString archivoMarcaciones(const QString& mes);
// "/Marcaciones/2405 loglocal.txt"
QString archivoLogLocal(const QString& mes);
// "/Marcaciones/2405 logrechazos.txt" (RefusedPunches.h)
QString archivoRechazos(const QString& mes);
// "/Marcaciones/exportacion pendiente.txt" (PendingExport.h): of no month,
// since its lines wait for whichever export file takes them.
QString archivoExportacionPendiente();
// "/Marcaciones/2405 apartadas.txt" (SetAsideRecords.h)
QString setAsideFile(const QString& mes);

// `prefijo` followed by the upper-cased "yy" + the abbreviated month name +
// ".txt" of `fecha`: "/export/" gives "/export/24SEP.TXT" in September 2024
// on a Spanish system. The month name is the C library's of the LC_TIME
// locale (what `date +%b` shows), without a trailing period; the prefix is
// used as it is, no separator is added.
QString archivoExportacion(const QString& prefijo, const QDate& fecha);

} // namespace Reloj
