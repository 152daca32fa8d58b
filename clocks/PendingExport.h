#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include "clocks/AppendFile.h"

namespace Reloj {

// The export lines the export file did not take (a full or read-only share),
// kept in their order in a file of the station's own beside the journals
// until the export file takes writes again. The export file is an outside
// system's: a failure there holds back neither the punch file nor the
// journals, and loses no export line.
//
// Lines move to the export file in one write, and the file here is emptied
// after it. Right before that write a last line "#<size>" records the size
// of the export file, so that a station killed part way finds out from the
// export file's size and last bytes whether the lines reached it, and writes
// them neither twice nor never. A line torn by a kill while lines were added
// here is dropped before the next addition: its records were not journalled,
// and their next reading writes their lines again.
class PendingExport {
public:
    // `ruta` is the whole path.
    explicit PendingExport(QString ruta);

    const QString& ruta() const { return ruta_; }

    // Adds `lineas` (whole lines, each with CR LF) after the lines waiting.
    // False (error() says why) when the file did not take them.
    bool agrega(const QByteArray& lineas);
    // Writes the lines waiting to `exportacion`, in order, and empties the
    // file. True when no line waits any more (also when none did); `escritas`
    // is then the number of lines written. False, the lines still waiting,
    // when a file did not take a write: error() says which and why.
    bool vuelca(AppendFile& exportacion, int& escritas);
    QString error() const { return error_; }

    // The whole lines waiting within the last `bytes` bytes of the file.
    QByteArrayList ultimasLineas(qint64 bytes);

private:
    // The file's bytes up to its last LF, a line "#<size>" taken out into
    // `tamanoAntes` (-1 without one); false when it cannot be read.
    bool lee(QByteArray& lineas, qint64& tamanoAntes);
    bool vacia(qint64 hasta);
    bool reparada();

    QString ruta_;
    AppendFile archivo_;
    bool reparada_ = false;
    QString error_;
};

} // namespace Reloj
