#include "clocks/TextFiles.h"

#include "clocks/JournalIndex.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace Reloj {

bool ExisteTXT(const QString& archivo, const QString& data)
{
    return journal::contieneTexto(DirWin::DirPrograma() + archivo, data);
}

void InsertaTXT(const QString& archivo, const QString& data)
{
    journal::anexa(DirWin::DirPrograma() + archivo, Ansi::encode(data));
}

} // namespace Reloj
