#pragma once
#include <QString>
#include <QVariant>

namespace Reloj {

// Serial of the terminal most recently connected; written into every punch
// line. Starts empty; a failed connection leaves it as it was.
extern QString SerialReloj;

// The driver a make code selects. A code counts the same held as a number or
// as numeric text; empty, null or any other value selects none.
enum class Make { Zk, Fk, None };
Make makeOf(const QVariant& marca);

// Probes the terminal, opens a connection with the driver of its make, reads
// its serial into SerialReloj and records the outcome (LECTURA, UFECHA) in
// every RELOJES row with this IP. True when the connection is open.
bool ConectaReloj(QString& ip, const QVariant& marca = 0);
// Opens a connection as ConectaReloj does and closes it at once, recording
// nothing (no serial, no RELOJES row): for a check of the installation.
// When it cannot, `why` (if given) receives the reason in Spanish.
bool PruebaReloj(const QString& ip, const QVariant& marca, QString* why = nullptr);
// Closes the connection of the make's driver and restores the window title.
// Driver errors reach the caller.
void DesconectaReloj(qint16 numero, const QVariant& marca = 0);

// For an end of the program in the middle of a download, where no scope
// unwinds: the terminal of a connection still open is left usable (an FK
// terminal enabled again) and the connection closed. Errors are passed over:
// the program is ending.
void CierraConexionAbierta();

// The serial of an FK product text: its leading number (0 when there is
// none) as decimal text with at most 15 significant digits.
QString fkSerial(const QByteArray& productText);

} // namespace Reloj
