#pragma once
#include <sys/stat.h>
#include <QFile>
#include <QString>

namespace Reloj {

// A file's device, inode, size and modification time: what the journals'
// memories of a file hold for. A file whose identity did not change is taken
// to hold the bytes it held.
struct Identidad {
    dev_t dispositivo = 0;
    ino_t inodo = 0;
    off_t tamano = 0;
    timespec modificado{};

    static Identidad de(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool mismoArchivo(const Identidad& o) const { return dispositivo == o.dispositivo && inodo == o.inodo; }
    bool igual(const Identidad& o) const
    {
        return mismoArchivo(o) && tamano == o.tamano && modificado.tv_sec == o.modificado.tv_sec
               && modificado.tv_nsec == o.modificado.tv_nsec;
    }
};

// The identity of the file at `ruta` as it is now; false when it cannot be looked at.
inline bool identidadDe(const QString& ruta, Identidad& identidad)
{
    struct stat st {};
    if (::stat(QFile::encodeName(ruta).constData(), &st) != 0)
        return false;
    identidad = Identidad::de(st);
    return true;
}

} // namespace Reloj
