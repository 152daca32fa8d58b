#include "clocks/TextFiles.h"

#include "clocks/JournalIndex.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

// A text with a character the code page lacks cannot be a line of these files.
bool cabeEnCodigo(const QString& texto)
{
    for (QChar c : texto)
        if (Ansi::code(c) < 0)
            return false;
    return true;
}

} // namespace

bool ExisteTXT(const QString& archivo, const QString& data)
{
    const QByteArray bytes = Ansi::encode(data);
    // "?" stands for itself or for a character the code page lacks.
    if (bytes.contains('?') && !cabeEnCodigo(data))
        return false;
    return journal::contiene(DirWin::DirPrograma() + archivo, bytes);
}

void InsertaTXT(const QString& archivo, const QString& data)
{
    journal::anexa(DirWin::DirPrograma() + archivo, Ansi::encode(data));
}

} // namespace Reloj
