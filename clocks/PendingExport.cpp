#include "clocks/PendingExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Reloj {
namespace {

bool esNota(QByteArrayView linea) { return linea.startsWith('#'); }

// The size of the file at `ruta`; 0 when it is missing.
qint64 tamanoDe(const QString& ruta)
{
    struct stat st {};
    return ::stat(QFile::encodeName(ruta).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

int recorta(const QString& ruta, qint64 hasta)
{
    int r;
    while ((r = ::truncate(QFile::encodeName(ruta).constData(), off_t(hasta))) != 0 && errno == EINTR) {
    }
    return r == 0 ? 0 : errno;
}

// Whether `lineas` are the last bytes of the export file at `ruta`, written
// by one append when the file was `antes` bytes long (an append completes a
// torn last line first, with up to two bytes).
bool alFinal(const QString& ruta, qint64 antes, const QByteArray& lineas)
{
    const qint64 desde = tamanoDe(ruta) - lineas.size();
    if (desde < antes || desde > antes + 2)
        return false;
    QFile exportacion(ruta);
    return exportacion.open(QIODevice::ReadOnly) && exportacion.seek(desde) && exportacion.read(lineas.size()) == lineas;
}

} // namespace

PendingExport::PendingExport(QString ruta) : ruta_(std::move(ruta)), archivo_(std::make_unique<AppendFile>(ruta_)) {}

bool PendingExport::falla(const QString& error)
{
    error_ = error;
    return false;
}

bool PendingExport::lee(Contenido& contenido)
{
    contenido = Contenido();
    QFile archivo(ruta_);
    if (!archivo.exists())
        return true;
    if (!archivo.open(QIODevice::ReadOnly))
        return falla(QStringLiteral("Error leyendo ") + ruta_ + QStringLiteral(": ") + archivo.errorString());
    const QByteArray bytes = archivo.readAll();
    for (qsizetype inicio = 0, lf = bytes.indexOf('\n'); lf >= 0; inicio = lf + 1, lf = bytes.indexOf('\n', inicio)) {
        const QByteArrayView linea = QByteArrayView(bytes).sliced(inicio, lf + 1 - inicio);
        if (!esNota(linea)) {
            contenido.despues += linea;
            continue;
        }
        // "#<size> <export path>" and its line end.
        const QByteArrayView nota = linea.sliced(1).trimmed();
        const qsizetype espacio = nota.indexOf(' ');
        bool ok = espacio > 0;
        const qint64 tamano = ok ? nota.first(espacio).toLongLong(&ok) : -1;
        if (!ok)
            continue;
        contenido.antes += contenido.despues;
        contenido.despues.clear();
        contenido.tamano = tamano;
        contenido.exportacion = QFile::decodeName(nota.sliced(espacio + 1).toByteArray());
    }
    return true;
}

bool PendingExport::recortada(qint64 hasta)
{
    if (const int error = recorta(ruta_, hasta); error != 0)
        return falla(QStringLiteral("Error escribiendo ") + ruta_ + QStringLiteral(": ") + motivoDeError(error));
    return true;
}

bool PendingExport::sinLineaRota()
{
    if (revisada_)
        return true;
    QFile archivo(ruta_);
    if (archivo.exists()) {
        if (!archivo.open(QIODevice::ReadOnly))
            return falla(QStringLiteral("Error leyendo ") + ruta_ + QStringLiteral(": ") + archivo.errorString());
        const qint64 tamano = archivo.size();
        // The whole file is read only after a kill tore its last line.
        if (tamano > 0 && archivo.seek(tamano - 1) && archivo.read(1) != "\n") {
            archivo.seek(0);
            if (!recortada(archivo.readAll().lastIndexOf('\n') + 1))
                return false;
        }
    }
    revisada_ = true;
    return true;
}

bool PendingExport::agrega(const QByteArray& lineas)
{
    if (lineas.isEmpty())
        return true;
    if (!sinLineaRota())
        return false;
    archivo_->agregaLineas(lineas);
    return archivo_->escribe() || falla(archivo_->error());
}

bool PendingExport::resuelve(const Contenido& contenido, QByteArray& lineas)
{
    lineas = contenido.despues;
    if (contenido.tamano < 0)
        return true;
    if (!alFinal(contenido.exportacion, contenido.tamano, contenido.antes)) {
        // None of them, or a part: a part is taken back.
        if (tamanoDe(contenido.exportacion) > contenido.tamano)
            recorta(contenido.exportacion, contenido.tamano);
        lineas.prepend(contenido.antes);
    }
    QSaveFile archivo(ruta_);
    if (!archivo.open(QIODevice::WriteOnly) || archivo.write(lineas) != lineas.size() || !archivo.commit())
        return falla(QStringLiteral("Error escribiendo ") + ruta_ + QStringLiteral(": ") + archivo.errorString());
    // Appends go to the new file.
    archivo_ = std::make_unique<AppendFile>(ruta_);
    return true;
}

bool PendingExport::vuelca(AppendFile& exportacion, int& escritas)
{
    escritas = 0;
    Contenido contenido;
    QByteArray lineas;
    if (!sinLineaRota() || !lee(contenido) || !resuelve(contenido, lineas))
        return false;
    if (lineas.isEmpty())
        return true;
    const qint64 tamano = tamanoDe(ruta_);
    archivo_->agrega("#" + QByteArray::number(tamanoDe(exportacion.ruta())) + " " + QFile::encodeName(exportacion.ruta()));
    if (!archivo_->escribe())
        return falla(archivo_->error());
    exportacion.agregaLineas(lineas);
    if (!exportacion.escribe()) {
        error_ = exportacion.error();
        recortada(tamano);
        return false;
    }
    escritas = int(lineas.count('\n'));
    return recortada(0);
}

QByteArrayList PendingExport::ultimasLineas(qint64 bytes)
{
    QByteArrayList lineas;
    if (!QFileInfo::exists(ruta_))
        return lineas;
    for (QByteArray& linea : archivo_->ultimasLineas(bytes)) {
        if (!esNota(linea))
            lineas << std::move(linea);
    }
    return lineas;
}

} // namespace Reloj
