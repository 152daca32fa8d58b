#include "clocks/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFile>

#include "clocks/JournalIndex.h"

namespace Reloj {
namespace {

// The hash of a gathered line: a few multiplications per 8 bytes (lines are
// some tens of bytes), since every line of a download or an import is hashed
// and looked up once. A match of hashes is checked against the bytes.
size_t huella(QByteArrayView linea)
{
    constexpr quint64 kMezcla = 0x9E3779B97F4A7C15ull;
    quint64 h = quint64(linea.size()) * kMezcla;
    const char* p = linea.data();
    qsizetype falta = linea.size();
    const auto mezcla = [&h](quint64 w) {
        h = (h ^ w) * kMezcla;
        h ^= h >> 29;
    };
    for (; falta >= 8; p += 8, falta -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        mezcla(w);
    }
    if (falta > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, size_t(falta));
        mezcla(w);
    }
    return size_t(h);
}

} // namespace

QString motivoDeError(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no queda espacio en el disco");
    case EDQUOT:
        return QStringLiteral("se agoto la cuota de disco");
    case EFBIG:
        return QStringLiteral("el archivo es demasiado grande");
    case ENOENT:
        return QStringLiteral("no existe la carpeta");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR:
        return QStringLiteral("es una carpeta");
    case EACCES:
    case EPERM:
        return QStringLiteral("permiso denegado");
    case EROFS:
        return QStringLiteral("el sistema de archivos es de solo lectura");
    case EIO:
        return QStringLiteral("error de entrada/salida del disco");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("demasiados archivos abiertos");
    case ENAMETOOLONG:
        return QStringLiteral("el nombre es demasiado largo");
    case 0:
        return QStringLiteral("no se escribieron todos los datos");
    default:
        return QStringLiteral("error del sistema ") + QString::number(error);
    }
}

AppendFile::AppendFile(QString ruta, Busqueda busqueda) : ruta_(std::move(ruta)), busqueda_(busqueda == Busqueda::Si) {}

AppendFile::~AppendFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void AppendFile::agrega(QByteArrayView linea)
{
    // One copy into room made for the line and its end.
    const qsizetype desde = bloque_.size();
    if (bloque_.capacity() < desde + linea.size() + 2)
        bloque_.reserve(std::max<qsizetype>(2 * bloque_.capacity(), desde + linea.size() + 2));
    bloque_.resize(desde + linea.size() + 2);
    char* p = bloque_.data() + desde;
    std::memcpy(p, linea.data(), size_t(linea.size()));
    p[linea.size()] = '\r';
    p[linea.size() + 1] = '\n';
    if (busqueda_)
        huellas_.insert(huella(linea));
}

void AppendFile::appendLines(QByteArrayView lineas)
{
    Q_ASSERT(!busqueda_);
    bloque_.append(lineas);
}

bool AppendFile::juntada(QByteArrayView linea) const
{
    if (huellas_.isEmpty() || !huellas_.contains(huella(linea)))
        return false;
    // Gathered lines hold no LF: a match that starts a line and ends at its
    // CR LF is the whole line.
    const QByteArrayView bloque(bloque_);
    for (qsizetype i = bloque.indexOf(linea); i >= 0; i = bloque.indexOf(linea, i + 1)) {
        const qsizetype fin = i + linea.size();
        if ((i == 0 || bloque[i - 1] == '\n') && bloque.sliced(fin).startsWith("\r\n"))
            return true;
    }
    return false;
}

void AppendFile::descarta()
{
    bloque_.clear();
    huellas_.clear();
}

bool AppendFile::falla(int error)
{
    motivo_ = motivoDeError(error);
    return false;
}

bool AppendFile::abre()
{
    if (fd_ >= 0)
        return true;
    fd_ = ::open(QFile::encodeName(ruta_).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0 || falla(errno);
}

bool AppendFile::escribe()
{
    QByteArray bloque;
    bloque.swap(bloque_);
    huellas_.clear();
    if (bloque.isEmpty())
        return true;
    if (!abre())
        return false;
    struct stat antes {};
    if (::fstat(fd_, &antes) != 0)
        return falla(errno);
    if (antes.st_size > 0) {
        char ultimo = '\n';
        if (::pread(fd_, &ultimo, 1, antes.st_size - 1) == 1 && ultimo != '\n')
            bloque.prepend(ultimo == '\r' ? QByteArrayView("\n") : QByteArrayView("\r\n"));
    }
    const char* p = bloque.constData();
    qsizetype falta = bloque.size();
    int error = 0;
    while (falta > 0) {
        const ssize_t n = ::write(fd_, p, size_t(falta));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        p += n;
        falta -= n;
    }
    if (falta > 0 && falta < bloque.size()) {
        // What did reach the file is taken back: its lines are not reported
        // written, and a torn piece would join the next line.
        while (::ftruncate(fd_, antes.st_size) != 0 && errno == EINTR) {
        }
    }
    struct stat despues {};
    if (::fstat(fd_, &despues) != 0)
        despues = antes;
    journal::anexados(ruta_, antes, falta == 0 ? bloque : QByteArray(), despues);
    return falta == 0 || falla(error);
}

QString AppendFile::error() const
{
    return QStringLiteral("Error escribiendo ") + ruta_ + QStringLiteral(": ") + motivo_;
}

QByteArrayList AppendFile::ultimasLineas(qint64 bytes)
{
    QByteArrayList lineas;
    if (!abre())
        return lineas;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return lineas;
    const off_t desde = std::max<off_t>(0, st.st_size - off_t(bytes));
    QByteArray cola(qsizetype(st.st_size - desde), Qt::Uninitialized);
    qsizetype leido = 0;
    while (leido < cola.size()) {
        const ssize_t n = ::pread(fd_, cola.data() + leido, size_t(cola.size() - leido), desde + leido);
        if (n <= 0)
            break;
        leido += n;
    }
    cola.truncate(leido);
    // A line cut by the start of the window is not whole; nor is text after the last LF.
    qsizetype inicio = 0;
    if (desde > 0) {
        inicio = cola.indexOf('\n') + 1;
        if (inicio == 0)
            return lineas;
    }
    for (qsizetype lf = cola.indexOf('\n', inicio); lf >= 0; inicio = lf + 1, lf = cola.indexOf('\n', inicio)) {
        const qsizetype fin = lf > inicio && cola[lf - 1] == '\r' ? lf - 1 : lf;
        lineas << cola.mid(inicio, fin - inicio);
    }
    return lineas;
}

} // namespace Reloj
