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
    if (!cabeEnCodigo(data))
        return false;
    return journal::contiene(DirWin::DirPrograma() + archivo, Ansi::encode(data));
}

void InsertaTXT(const QString& archivo, const QString& data)
{
    journal::anexa(DirWin::DirPrograma() + archivo, Ansi::encode(data));
}

} // namespace Reloj
