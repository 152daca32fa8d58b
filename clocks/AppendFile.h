#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QSet>
#include <QString>

namespace Reloj {

// Why a file operation failed, in Spanish, from an errno value:
// ENOSPC gives "no queda espacio en el disco".
QString motivoDeError(int error);

// A text file appended to in blocks for the length of one run (a download,
// an import): lines are gathered by agrega() and written together by
// escribe(). A write is checked: either every byte of the block reaches the
// file, or the file is cut back to the length it had before the block, so
// that no part of a failed block stays behind as a torn line.
//
// The file is opened at the first escribe() (created when its folder
// exists) and stays open until the object goes. When it does not end with a
// line end (an append cut short by a crash), the line end is completed in
// front of the first block, so a new line never joins the torn one. Journal
// indices of the file take the written lines at once (JournalIndex.h).
class AppendFile {
public:
    // Whether juntada() can be asked (a journal, whose lines a run asks
    // before they are written): the gathered lines are then also hashed.
    enum class Busqueda { No, Si };

    // `ruta` is the whole path.
    explicit AppendFile(QString ruta, Busqueda busqueda = Busqueda::No);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    const QString& ruta() const { return ruta_; }

    // `linea` and CR LF, written at the next escribe().
    void agrega(QByteArrayView linea);
    // Whole lines, each with its CR LF, written at the next escribe() (not
    // for a file that juntada() is asked of).
    void appendLines(QByteArrayView lineas);
    bool pendiente() const { return !bloque_.isEmpty(); }
    // True when `linea` is among the gathered lines (with Busqueda::Si).
    bool juntada(QByteArrayView linea) const;
    // Drops the gathered lines.
    void descarta();

    // Opens the file now rather than at the first escribe(); false (with
    // error() set) when it cannot be opened.
    bool abre();

    // Writes the gathered lines. False when they are not all in the file
    // (then none of them is, unless even the cut back failed); the lines are
    // dropped either way and error() says why.
    bool escribe();
    // "Error escribiendo <ruta>: <motivo>" after a failed escribe().
    QString error() const;

    // The complete lines within the last `bytes` bytes of the file as it is
    // now (read through its own descriptor, opened when needed); empty when
    // the file cannot be read.
    QByteArrayList ultimasLineas(qint64 bytes);

private:
    bool falla(int error);

    QString ruta_;
    int fd_ = -1;
    QByteArray bloque_;
    bool busqueda_;
    // The hashes of the gathered lines, with Busqueda::Si: a line is looked
    // for in the block only when its hash is among them.
    QSet<size_t> huellas_;
    QString motivo_;
};

} // namespace Reloj
