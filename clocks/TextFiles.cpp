/*
 * Both functions put the program directory before the given name. The search goes through the
 * journal index, while InsertaTXT encodes the text itself and does not check whether the line is
 * already there.
 */
#include "clocks/TextFiles.h"

#include "clocks/AppendFile.h"
#include "clocks/JournalIndex.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace Reloj {

bool ExisteTXT(const QString& archivo, const QString& data)
{
    return journal::contieneTexto(DirWin::DirPrograma() + archivo, data);
}

QString InsertaTXT(const QString& archivo, const QString& data)
{
    AppendFile destino(DirWin::DirPrograma() + archivo);
    destino.agrega(Ansi::encode(data));
    return destino.escribe() ? QString() : destino.error();
}

} // namespace Reloj
