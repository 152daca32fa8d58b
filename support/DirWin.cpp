#include "support/DirWin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "support/Ansi.h"
#include "support/IniText.h"

namespace DirWin {
namespace {

QString withoutTrailingSeparator(QString dir)
{
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return dir;
}

// Whole file as decoded text; nothing when it cannot be read.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return Ansi::decode(bytes);
}

} // namespace

QString DirSistema()
{
    const QString dir = qEnvironmentVariable("KRONVIA_SYSTEM_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/kronvia") : dir;
}

QString DirPrograma()
{
    const QString dir = qEnvironmentVariable("KRONVIA_PROGRAM_DIR");
    if (!dir.isEmpty())
        return withoutTrailingSeparator(dir);
    // Works before (and without) a QCoreApplication.
    const QString executableDir =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    // The packaged program keeps nothing beside itself in /usr/bin: its
    // settings and punch files are in the package's folder.
    if (executableDir == QLatin1String("/usr/bin"))
        return QStringLiteral("/var/lib/kronvia");
    return executableDir;
}

bool ExisteArchivo(const QString& ruta)
{
    return !ruta.isEmpty() && QFileInfo::exists(ruta);
}

QString LeeINI(const QString& archivo, const QString& seccion, const QString& clave, const QString& porDefecto)
{
    const std::optional<QString> content = readText(archivo);
    if (!content)
        return porDefecto;
    return support::ini::find(*content, seccion, clave).value_or(porDefecto);
}

void EscribeINI(const QString& archivo, const QString& seccion, const QString& clave, const QString& valor)
{
    QString value = valor;
    value.replace(u'\r', u' ').replace(u'\n', u' ');

    QString content;
    const QByteArray name = QFile::encodeName(archivo);
    struct stat before {};
    const bool existed = ::stat(name.constData(), &before) == 0;
    if (existed) {
        std::optional<QString> existing = readText(archivo);
        if (!existing)
            return; // an unreadable file is left as it is
        content = *existing;
    }
    QSaveFile file(archivo);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(Ansi::encode(support::ini::withValue(content, seccion, clave, value)));
    // The new file takes the old one's permissions; its group too, where the
    // writer may give it, so that whoever was let read it still can.
    if (file.commit() && existed)
        (void)::chown(name.constData(), uid_t(-1), before.st_gid);
}

} // namespace DirWin
