#include "clocks/PendingExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Reloj {
namespace {

bool isNote(QByteArrayView line)
{
    return line.startsWith('#');
}

// The size of the file at `path`; 0 when it is missing.
qint64 sizeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// 0, or the errno value of the failure.
int truncateFile(const QString& path, qint64 size)
{
    int r;
    while ((r = ::truncate(QFile::encodeName(path).constData(), off_t(size))) != 0 && errno == EINTR) {
    }
    return r == 0 ? 0 : errno;
}

QString writeError(const QString& path, const QString& why)
{
    return QStringLiteral("Error escribiendo ") + path + QStringLiteral(": ") + why;
}

QString readError(const QFile& file)
{
    return QStringLiteral("Error leyendo ") + file.fileName() + QStringLiteral(": ") + file.errorString();
}

// Whether `lines` are the last bytes of the export file at `path`, written
// by one append when the file was `sizeBefore` bytes long (an append
// completes a torn last line first, with up to two bytes).
bool endsWithLines(const QString& path, qint64 sizeBefore, const QByteArray& lines)
{
    const qint64 from = sizeOf(path) - lines.size();
    if (from < sizeBefore || from > sizeBefore + 2)
        return false;
    QFile exportFile(path);
    return exportFile.open(QIODevice::ReadOnly) && exportFile.seek(from) && exportFile.read(lines.size()) == lines;
}

} // namespace

PendingExport::PendingExport(QString path) : path_(std::move(path)), file_(std::make_unique<AppendFile>(path_)) {}

bool PendingExport::fail(const QString& error)
{
    error_ = error;
    return false;
}

bool PendingExport::read(Contents& contents)
{
    contents = Contents();
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return fail(readError(file));
    const QByteArray bytes = file.readAll();
    for (qsizetype start = 0, lf = bytes.indexOf('\n'); lf >= 0; start = lf + 1, lf = bytes.indexOf('\n', start)) {
        const QByteArrayView line = QByteArrayView(bytes).sliced(start, lf + 1 - start);
        if (!isNote(line)) {
            contents.after += line;
            continue;
        }
        // "#<size> <export path>" and its line end.
        const QByteArrayView note = line.sliced(1).trimmed();
        const qsizetype space = note.indexOf(' ');
        bool ok = space > 0;
        const qint64 exportSize = ok ? note.first(space).toLongLong(&ok) : -1;
        if (!ok)
            continue;
        contents.before += contents.after;
        contents.after.clear();
        contents.exportSize = exportSize;
        contents.exportPath = QFile::decodeName(note.sliced(space + 1).toByteArray());
    }
    return true;
}

bool PendingExport::truncateTo(qint64 size)
{
    if (const int error = truncateFile(path_, size); error != 0)
        return fail(writeError(path_, motivoDeError(error)));
    return true;
}

bool PendingExport::dropTornLine()
{
    if (tornLineChecked_)
        return true;
    QFile file(path_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(readError(file));
        const qint64 size = file.size();
        // The whole file is read only after a kill tore its last line.
        if (size > 0 && file.seek(size - 1) && file.read(1) != "\n") {
            file.seek(0);
            if (!truncateTo(file.readAll().lastIndexOf('\n') + 1))
                return false;
        }
    }
    tornLineChecked_ = true;
    return true;
}

bool PendingExport::append(const QByteArray& lines)
{
    if (lines.isEmpty())
        return true;
    if (!dropTornLine())
        return false;
    file_->appendLines(lines);
    return file_->escribe() || fail(file_->error());
}

bool PendingExport::settleCutMove(const Contents& contents, QByteArray& lines)
{
    lines = contents.after;
    if (contents.exportSize < 0)
        return true;
    if (!endsWithLines(contents.exportPath, contents.exportSize, contents.before)) {
        // None of them, or a part: a part is taken back. A part that stays
        // would tear the line the lines are written after, so the lines
        // keep waiting until it can be taken back.
        if (sizeOf(contents.exportPath) > contents.exportSize) {
            if (const int error = truncateFile(contents.exportPath, contents.exportSize); error != 0)
                return fail(writeError(contents.exportPath, motivoDeError(error)));
        }
        lines.prepend(contents.before);
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size() || !file.commit())
        return fail(writeError(path_, file.errorString()));
    // Appends go to the new file.
    file_ = std::make_unique<AppendFile>(path_);
    return true;
}

bool PendingExport::flushTo(AppendFile& exportFile, int& written)
{
    written = 0;
    Contents contents;
    QByteArray lines;
    if (!dropTornLine() || !read(contents) || !settleCutMove(contents, lines))
        return false;
    if (lines.isEmpty())
        return true;
    const qint64 size = sizeOf(path_);
    file_->agrega("#" + QByteArray::number(sizeOf(exportFile.ruta())) + " " + QFile::encodeName(exportFile.ruta()));
    if (!file_->escribe())
        return fail(file_->error());
    exportFile.appendLines(lines);
    if (!exportFile.escribe()) {
        error_ = exportFile.error();
        // A note that stays behind is settled by the next move: the lines
        // are not at the end of the export file.
        truncateTo(size);
        return false;
    }
    written = int(lines.count('\n'));
    return truncateTo(0);
}

QByteArrayList PendingExport::lastLines(qint64 bytes)
{
    QByteArrayList lines;
    if (!QFileInfo::exists(path_))
        return lines;
    for (QByteArray& line : file_->ultimasLineas(bytes)) {
        if (!isNote(line))
            lines << std::move(line);
    }
    return lines;
}

} // namespace Reloj
