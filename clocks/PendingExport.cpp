#include "clocks/PendingExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>

namespace Reloj {
namespace {

bool marca(QByteArrayView linea) { return linea.startsWith('#'); }

// The size of the file at `ruta`; 0 when it is missing.
qint64 tamanoDe(const QString& ruta)
{
    struct stat st {};
    return ::stat(QFile::encodeName(ruta).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

bool recorta(const QString& ruta, qint64 hasta)
{
    int r;
    while ((r = ::truncate(QFile::encodeName(ruta).constData(), off_t(hasta))) != 0 && errno == EINTR) {
    }
    return r == 0;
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

PendingExport::PendingExport(QString ruta) : ruta_(std::move(ruta)), archivo_(ruta_) {}

bool PendingExport::lee(QByteArray& lineas, qint64& tamanoAntes)
{
    lineas.clear();
    tamanoAntes = -1;
    QFile archivo(ruta_);
    if (!archivo.exists())
        return true;
    if (!archivo.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Error leyendo ") + ruta_ + QStringLiteral(": ") + archivo.errorString();
        return false;
    }
    const QByteArray bytes = archivo.readAll();
    for (qsizetype inicio = 0, lf = bytes.indexOf('\n'); lf >= 0; inicio = lf + 1, lf = bytes.indexOf('\n', inicio)) {
        const QByteArrayView linea = QByteArrayView(bytes).sliced(inicio, lf + 1 - inicio);
        if (!marca(linea)) {
            lineas += linea;
            tamanoAntes = -1;
        } else {
            bool ok = false;
            const qint64 tamano = linea.sliced(1).trimmed().toLongLong(&ok);
            tamanoAntes = ok ? tamano : -1;
        }
    }
    return true;
}

bool PendingExport::vacia(qint64 hasta)
{
    if (recorta(ruta_, hasta))
        return true;
    error_ = QStringLiteral("Error escribiendo ") + ruta_ + QStringLiteral(": ") + motivoDeError(errno);
    return false;
}

bool PendingExport::reparada()
{
    if (reparada_)
        return true;
    QFile archivo(ruta_);
    if (!archivo.exists())
        return reparada_ = true;
    if (!archivo.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Error leyendo ") + ruta_ + QStringLiteral(": ") + archivo.errorString();
        return false;
    }
    const QByteArray bytes = archivo.readAll();
    if (!bytes.isEmpty() && !bytes.endsWith('\n') && !vacia(bytes.lastIndexOf('\n') + 1))
        return false;
    return reparada_ = true;
}

bool PendingExport::agrega(const QByteArray& lineas)
{
    if (lineas.isEmpty())
        return true;
    if (!reparada())
        return false;
    archivo_.agregaLineas(lineas);
    if (archivo_.escribe())
        return true;
    error_ = archivo_.error();
    return false;
}

bool PendingExport::vuelca(AppendFile& exportacion, int& escritas)
{
    escritas = 0;
    QByteArray lineas;
    qint64 antes = -1;
    if (!reparada() || !lee(lineas, antes))
        return false;
    if (lineas.isEmpty())
        return antes < 0 || vacia(0);
    if (antes >= 0) {
        // The last move was cut short: its lines reached the export file, or
        // a part of them did, or none.
        if (alFinal(exportacion.ruta(), antes, lineas)) {
            escritas = int(lineas.count('\n'));
            return vacia(0);
        }
        if (tamanoDe(exportacion.ruta()) > antes)
            recorta(exportacion.ruta(), antes);
    }
    archivo_.agrega("#" + QByteArray::number(tamanoDe(exportacion.ruta())));
    if (!archivo_.escribe()) {
        error_ = archivo_.error();
        return false;
    }
    exportacion.agregaLineas(lineas);
    if (!exportacion.escribe()) {
        error_ = exportacion.error();
        vacia(lineas.size());
        return false;
    }
    escritas = int(lineas.count('\n'));
    return vacia(0);
}

QByteArrayList PendingExport::ultimasLineas(qint64 bytes)
{
    QByteArrayList lineas;
    if (!QFileInfo::exists(ruta_))
        return lineas;
    for (QByteArray& linea : archivo_.ultimasLineas(bytes)) {
        if (!marca(linea))
            lineas << std::move(linea);
    }
    return lineas;
}

} // namespace Reloj
