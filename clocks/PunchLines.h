#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include "clocks/Marcacion.h"

namespace Reloj {

// The three line formats of the punch files.
//
// Text that goes into a field (clock name, serial, employee code) passes
// through textoDeCampo first: a "," would shift the fields of a punch or export
// line, and CR or LF would split the line, so "," becomes ";" and CR, LF
// become a blank; a character the code page lacks becomes "?", as the file
// would store it, so that a line reads back equal to the line it was formed
// as. The same clock then always gives the same lines.

QString textoDeCampo(const QString& texto);

// The employee code zero-filled to `ancho` digits ("00000" formats). A code
// of decimal digits, optionally after one "-", is a number and is filled as
// the number, with zeros after the sign ("-00005"); leading zeros it was
// delivered with do not count ("000000123" gives "00123"), and a longer
// number keeps all its digits. A code that is not a
// number (some ZK terminals deliver text) is filled the same way: "0"s in
// front of the whole code up to the width, so "A7" gives "000A7" for width 5.
QString rellenaCeros(const QString& codigo, int ancho);

// "2405031407 00000000000123 0 1 Porteria N"
QString lineaJournal(const Marcacion& m, const QString& nombreReloj);
// The journal lines of one clock's records in the bytes of the files, as
// Ansi::encode(lineaJournal(m, nombreReloj)), formed into one buffer: a
// download forms one for every record of the terminal.
class JournalEnBytes {
public:
    explicit JournalEnBytes(const QString& nombreReloj);
    // The line of `m`; valid until the next call.
    QByteArrayView forma(const Marcacion& m);
    // The same for the code `empleado` given as the bytes of the files in
    // place of m.empleado (ZkDriver::nextRecordBytes).
    QByteArrayView forma(const Marcacion& m, QByteArrayView empleado);

private:
    template<typename Vista>
    QByteArrayView formaCon(const Marcacion& m, Vista empleado);

    QByteArray nombre_;
    QByteArray linea_;
};

// "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1"
QString lineaMarcacion(const Marcacion& m, const QString& nombreReloj, const QString& serial, qint16 idempresa);
// "05,2405031407,00123,E,Porteria N"
QString lineaExportacion(const Marcacion& m, qint16 idReloj, const QString& nombreReloj);

} // namespace Reloj
