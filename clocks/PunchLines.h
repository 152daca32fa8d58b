#pragma once
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include "clocks/Marcacion.h"

namespace Reloj {

// The three line formats of the punch files, and the reading of a punch line.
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
// "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1"
QString lineaMarcacion(const Marcacion& m, const QString& nombreReloj, const QString& serial, qint16 idempresa);
// "05,2405031407,00123,E,Porteria N"
QString lineaExportacion(const Marcacion& m, qint16 idReloj, const QString& nombreReloj);

// The three lines of one clock's records in the bytes of the files, as
// Ansi::encode of the text lines above, each formed into a buffer of its own:
// a download forms them for every record of the terminal. The parts that
// come from the clock are encoded once.
class LineasEnBytes {
public:
    LineasEnBytes(const QString& nombreReloj, const QString& serial, qint16 idempresa, qint16 idReloj);

    // Each line is valid until the next call for that line. With `empleado`,
    // the code is given as the bytes of the files in place of m.empleado
    // (ZkDriver::nextRecordBytes).
    QByteArrayView journal(const Marcacion& m);
    QByteArrayView journal(const Marcacion& m, QByteArrayView empleado);
    QByteArrayView marcacion(const Marcacion& m);
    QByteArrayView marcacion(const Marcacion& m, QByteArrayView empleado);
    QByteArrayView exportacion(const Marcacion& m);
    QByteArrayView exportacion(const Marcacion& m, QByteArrayView empleado);

private:
    template<typename Vista>
    QByteArrayView formaJournal(const Marcacion& m, Vista empleado);
    template<typename Vista>
    QByteArrayView formaMarcacion(const Marcacion& m, Vista empleado);
    template<typename Vista>
    QByteArrayView formaExportacion(const Marcacion& m, Vista empleado);

    QByteArray nombreJournal_;     // the name as journal and export lines end
    QByteArray inicioMarcacion_;   // "Porteria Norte,X100,"
    QByteArray finMarcacion_;      // ",1": the company
    QByteArray inicioExportacion_; // "05,"
    QByteArray journal_, marcacion_, exportacion_;
};

// The fields of a punch line that the import uses, read straight from the
// line's bytes: twelve fields separated by ",", the numbers read as
// QStringView::toInt reads the field's decoded text (an int in decimal
// digits with one "+" or "-" in front, ASCII blanks around, the text ending
// at a NUL). Empty when the line is not such a line.
struct CamposMarcacion {
    QByteArrayView reloj; // the first field, the clock name, in the bytes of the file
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0;
    int empleado = 0;
    int entradaSalida = 0;
    int empresa = 0;
};
std::optional<CamposMarcacion> leeMarcacion(QByteArrayView linea);

} // namespace Reloj
