#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Reloj {

// The punch lines whose statement the database refused for good (a
// constraint, a trigger) while importing, each time that refusal ended the
// program: the month's "yymm logrechazos.txt" beside the import journal
// (archivoRechazos), one line per end of the program holding the
// punch line as it stands in the punch file. A statement that failed because
// the database could not be reached is never recorded here.
//
// The import sets aside a line that ended the program on the last kInicios
// starts that ended with a refusal: it journals the line without trying it
// again, so that one punch cannot stop every later import.
class RefusedPunches {
public:
    static constexpr int kInicios = 3;

    // The record of month `mes` ("yymm").
    explicit RefusedPunches(const QString& mes);

    // True when `linea` is the line of the last kInicios refusals.
    bool apartar(QByteArrayView linea) const;
    // Records that `linea` ends the program now.
    void anota(QByteArrayView linea) const;

private:
    QString ruta_;
    QByteArray ultima_; // the line of the last refusals
    int veces_ = 0;     // how many of the last refusals were that line
};

} // namespace Reloj
