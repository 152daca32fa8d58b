/*
 * Checks how DirWin picks its two directories and tells whether a path exists. The directories
 * depend on process-wide environment variables, so both directory tests unset theirs first and
 * last. The existence test builds its cases in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/DirWin.h"

TEST(Directories, SystemDirectoryIsFixedUnlessTheEnvironmentNamesAnother)
{
    qunsetenv("KRONVIA_SYSTEM_DIR");
    EXPECT_EQ(DirWin::DirSistema(), QStringLiteral("/etc/kronvia"));
    // A variable set to the empty text counts as unset.
    qputenv("KRONVIA_SYSTEM_DIR", "");
    EXPECT_EQ(DirWin::DirSistema(), QStringLiteral("/etc/kronvia"));
    qputenv("KRONVIA_SYSTEM_DIR", "/srv/krv sys");
    EXPECT_EQ(DirWin::DirSistema(), QStringLiteral("/srv/krv sys"));
    qunsetenv("KRONVIA_SYSTEM_DIR");
}

TEST(Directories, ProgramDirectoryIsTheExecutablesUnlessTheEnvironmentNamesAnother)
{
    qunsetenv("KRONVIA_PROGRAM_DIR");
    EXPECT_EQ(DirWin::DirPrograma(), QFileInfo(QStringLiteral(KRV_BINARY_DIR "/tests")).canonicalFilePath());
    qputenv("KRONVIA_PROGRAM_DIR", "/opt/kronvia//");
    EXPECT_EQ(DirWin::DirPrograma(), QStringLiteral("/opt/kronvia"));
    // Trailing slashes are dropped, as in "/opt/kronvia//" above, but a lone "/" must stay or the
    // root would become an empty path.
    qputenv("KRONVIA_PROGRAM_DIR", "/");
    EXPECT_EQ(DirWin::DirPrograma(), QStringLiteral("/"));
    qunsetenv("KRONVIA_PROGRAM_DIR");
}

TEST(Directories, ExisteArchivo)
{
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("Lector.ini"))).open(QIODevice::WriteOnly);
    QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling")));
    struct Case {
        QString path;
        bool exists;
    };
    // Folders count as existing, names are case-sensitive, and a link whose target is missing does
    // not count.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("Lector.ini")), true},  {dir.path(), true},
        {dir.filePath(QStringLiteral("lector.ini")), false}, {dir.filePath(QStringLiteral("Lector.ini/x")), false},
        {dir.filePath(QStringLiteral("dangling")), false},   {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirWin::ExisteArchivo(c.path), c.exists) << c.path.toStdString();
}
