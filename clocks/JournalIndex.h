#pragma once
#include <sys/stat.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include "clocks/LineReader.h"

namespace Reloj::journal {

// Membership of whole lines in text files, answered from an index that each
// file keeps in memory instead of a scan from the first line per question.
//
// The index remembers, per file, its device, inode, size and modification
// time. Before every answer (within a Ronda, below: before the run's first
// answer from that file) it looks at the file again: lines that another
// run or process appended are read from where the index stopped (only the
// new tail), and a file that was replaced, shrank or changed in place is
// indexed anew. The answers are therefore those of a plain scan (within a
// Ronda: as long as only this process writes the file).
//
// A line is the text up to a LF, without one CR right before it; text after
// the last LF is a line as well. An index not consulted for a quarter of an
// hour (a journal of a past month) is dropped.

// True when the file holds `linea` (bytes, without line end). A file that
// cannot be read holds no line.
bool contiene(const QString& ruta, QByteArrayView linea);
// The same for a text in the code page of the files; a text with a character
// the code page lacks is in no file.
bool contieneTexto(const QString& ruta, const QString& texto);
// For a reader that asks the lines of a file written in the journal's order
// (the import and its punch file): the number of bytes of the whole lines at
// the start of `bytes` (each ended by LF) that the file holds just so, right
// after the last line it found; those lines are then all found, with one
// comparison of bytes in place of a question per line. 0 when the first line
// is not there so.
qsizetype seguidas(const QString& ruta, QByteArrayView bytes);

// Tells the indices that `escritos` were appended to the file at `ruta` with
// one write (AppendFile.h): `antes` and `despues` are the file's status right
// before and right after it. After a write that failed, `escritos` is empty
// and `despues` the status once the file was cut back. An index that was up
// to date takes the bytes without reading the file again; any other is looked
// at again. An import's record of how far it got in the file (avance, below)
// follows the file through the append, or is forgotten when the file was not
// as it had left it or the write failed.
void anexados(const QString& ruta, const struct stat& antes, const QByteArray& escritos, const struct stat& despues);

// How far the last import of the punch file at `ruta` got (the end of the
// last whole line it passed or journalled), when every line up to there is
// in `journal` and both files are as that import left them: the journal
// unchanged (only the import writes it), the punch file, now in the status
// `estado`, changed only by this process's appends (anexados), which leave
// the bytes before them as they were. A read from the first line would then
// pass over all those lines. This trusts a file whose device, inode, size and
// modification time did not change to hold the same bytes, as the indices
// above do. Nothing ({}) otherwise.
Avance avance(const QString& ruta, const struct stat& estado, const QString& journal);
// Records how far the import of the punch file at `ruta` got (`hasta`, with
// every line up to there in `journal` as it is now), the punch file in the
// status `estado` that import found it in. `hasta` empty forgets the record.
void recuerdaAvance(const QString& ruta, const struct stat& estado, const QString& journal, const Avance& hasta);

// One run over journals (the download of one clock, an import) during which
// no other station run can write them, since a second copy of the station is
// refused: while a Ronda lives, each file is looked at on disk the first time
// the run asks it, and afterwards answered from its index, which this
// process's own appends keep up to date; a file that was not there counts as
// absent until one of these appends. Outside any Ronda every answer looks
// at the file again.
class Ronda {
public:
    Ronda();
    ~Ronda();
    Ronda(const Ronda&) = delete;
    Ronda& operator=(const Ronda&) = delete;
};

// Forgets every index and every import's record of how far it got: for
// tests, and when the month changes, since every journal and punch file is a
// month's file and those of past months are asked no more.
void olvida();

} // namespace Reloj::journal
