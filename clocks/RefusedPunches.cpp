/*
 * Reads the month's record once, in the constructor, and keeps its last line with the length of
 * the run of equal lines that ends the file. apartar answers from that run alone; anota appends to
 * the file and leaves the run as it was read.
 */
#include "clocks/RefusedPunches.h"

#include <QByteArrayList>
#include <QDebug>
#include <QFile>

#include "clocks/AppendFile.h"
#include "clocks/PunchFiles.h"
#include "support/DirWin.h"

namespace Reloj {

RefusedPunches::RefusedPunches(const QString& mes) : ruta_(DirWin::DirPrograma() + archivoRechazos(mes))
{
    QFile archivo(ruta_);
    if (!archivo.open(QIODevice::ReadOnly))
        return;
    QByteArrayList lineas = archivo.readAll().split('\n');
    for (QByteArray& linea : lineas)
        if (linea.endsWith('\r'))
            linea.chop(1);
    while (!lineas.isEmpty() && lineas.last().isEmpty())
        lineas.removeLast();
    if (lineas.isEmpty())
        return;
    ultima_ = lineas.last();
    // Lines A, B, B, B give 3, which reaches kInicios; B, B, A gives 1.
    for (qsizetype i = lineas.size() - 1; i >= 0 && lineas[i] == ultima_; --i)
        ++veces_;
}

bool RefusedPunches::apartar(QByteArrayView linea) const
{
    return veces_ >= kInicios && linea == ultima_;
}

void RefusedPunches::anota(QByteArrayView linea) const
{
    AppendFile archivo(ruta_);
    archivo.agrega(linea);
    if (!archivo.escribe())
        qWarning().noquote() << archivo.error();
}

} // namespace Reloj
