/*
 * Checks LeeINI and EscribeINI against exact file contents. The fixture puts raw bytes in a
 * temporary file, the calls under test reach it by path, and the outcome is compared as text or as
 * raw bytes. Reading is tried on odd layouts and unreadable files, writing on what it must leave
 * untouched, and the last tests join both in round trips.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/Ansi.h"
#include "support/DirWin.h"

namespace {

class Ini : public ::testing::Test {
protected:
    // Declared before path, whose initializer asks it for the file name.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Lector.ini"));

    void put(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray bytes() const
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString read(const char* section, const char* key, const QString& def = QStringLiteral("dflt"))
    {
        return DirWin::LeeINI(path, QString::fromLatin1(section), QString::fromLatin1(key), def);
    }
};

const QByteArray sample = "; comment line\r\n"
                          "[LECTOR]\r\n"
                          "CADA=5\r\n"
                          "  Desde =  7  \r\n"
                          "\r\n"
                          "[Otra]\r\n"
                          "cada=9\r\n";

TEST_F(Ini, Reads)
{
    struct Case {
        QByteArray file;
        const char* section;
        const char* key;
        const char* want;
    };
    // The first of two equal keys wins, and so does the first of two equal sections: j in the
    // second [A] is not found. A line without "=" or one starting with ";" holds no key. The last
    // case needs case folding beyond ASCII, as 0xD1 and 0xF1 are the two cases of one letter.
    const Case cases[] = {
        {sample, "LECTOR", "CADA", "5"},
        {sample, "lector", "cada", "5"},
        {sample, "LECTOR", "DESDE", "7"},
        {sample, "OTRA", "CADA", "9"},
        {sample, "LECTOR", "NADA", "dflt"},
        {sample, "NINGUNA", "CADA", "dflt"},
        {sample, "", "CADA", "dflt"},
        {"[A]\r\nk=\r\n", "A", "k", ""},
        {"[A]\r\nk=   \r\n", "A", "k", ""},
        {"[A]\r\nk=\tx y\t\r\n", "A", "k", "x y"},
        {"[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        {"[A]\r\nk=1\r\nk=2\r\n", "A", "k", "1"},
        {"[A]\r\nk=1\r\n[A]\r\nk=2\r\nj=3\r\n", "A", "j", "dflt"},
        {"[ A ]\r\nk=1", "a", "k", "1"},
        {"[A]\nk=lf only\n", "A", "k", "lf only"},
        {"k=before any section\r\n[A]\r\n", "A", "k", "dflt"},
        {"[A]\r\n;k=commented\r\n", "A", ";k", "dflt"},
        {"[A]\r\nk \"quoted\"\r\n", "A", "k", "dflt"},
        {"[A]\r\nk=\"quoted\"\r\n", "A", "k", "\"quoted\""},
        {"[A]\r\nk=a\xF1o \x80\r\n", "A", "k", "a\xF1o \x80"},
        {"[\xD1]\r\n\xF1=1\r\n", "\xF1", "\xD1", "1"},
    };
    for (const Case& c : cases) {
        put(c.file);
        EXPECT_EQ(read(c.section, c.key), Ansi::decode(c.want)) << c.file.constData() << " / " << c.key;
    }
}

TEST_F(Ini, DefaultComesBackUnchanged)
{
    put(sample);
    // The default is neither trimmed nor cut: 1500 characters come back although a value from the
    // file stops at 999.
    for (const QString& def : {QString(), QStringLiteral("  padded  "), QString(1500, u'x')})
        EXPECT_EQ(read("LECTOR", "NADA", def), def);
}

TEST_F(Ini, LongValuesAreCutTo999Characters)
{
    const QByteArray value(1200, 'v');
    put("[A]\r\nk=" + value + "\r\n");
    EXPECT_EQ(read("A", "k"), QString(999, u'v'));
}

TEST_F(Ini, BadFilesGiveTheDefault)
{
    QByteArray binary;
    // 7919 is odd, so 256 steps in a row give each byte value once, and 4096 steps give it 16
    // times. Replacing "[" afterwards rules out a section header.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919 + 13) % 256));
    binary.replace('[', '(');
    // The explicit 11 counts the three zero bytes and "[LECTOR]"; without it the array would end
    // at the first zero.
    for (const QByteArray& content : {QByteArray(), binary, QByteArray("\0\0\0[LECTOR]", 11)}) {
        put(content);
        EXPECT_EQ(read("LECTOR", "CADA"), QStringLiteral("dflt"));
    }
    QFile::remove(path);
    EXPECT_EQ(read("LECTOR", "CADA"), QStringLiteral("dflt"));
    // A directory where the file should be cannot be read either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Lector.ini")));
    EXPECT_EQ(read("LECTOR", "CADA"), QStringLiteral("dflt"));
    DirWin::EscribeINI(path, QStringLiteral("LECTOR"), QStringLiteral("CADA"), QStringLiteral("1"));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(Ini, WritesKeepEveryOtherLineByteForByte)
{
    struct Case {
        QByteArray before;
        const char* section;
        const char* key;
        QString value;
        QByteArray after;
    };
    // A replaced line keeps its key's spelling and its line end. A new key goes after the
    // section's last non-blank line, and a new section at the end of the file, after a line end is
    // added if the last line lacks one. A line break in a value would split the entry, so CR and
    // LF each become a space: CRLF gives two.
    const Case cases[] = {
        {sample, "lector", "cada", QStringLiteral("15"),
         "; comment line\r\n[LECTOR]\r\nCADA=15\r\n  Desde =  7  \r\n\r\n[Otra]\r\ncada=9\r\n"},
        {sample, "LECTOR", "NUEVA", QStringLiteral("x"),
         "; comment line\r\n[LECTOR]\r\nCADA=5\r\n  Desde =  7  \r\nNUEVA=x\r\n\r\n[Otra]\r\ncada=9\r\n"},
        {sample, "OTRA", "cada", QString(),
         "; comment line\r\n[LECTOR]\r\nCADA=5\r\n  Desde =  7  \r\n\r\n[Otra]\r\ncada=\r\n"},
        {sample, "NUEVA", "K", QStringLiteral("v"), sample + "[NUEVA]\r\nK=v\r\n"},
        {"[A]\r\nk=1", "A", "j", QStringLiteral("2"), "[A]\r\nk=1\r\nj=2\r\n"},
        {"[A]\nk=1\n", "A", "k", QStringLiteral("2"), "[A]\nk=2\n"},
        {"x=1", "B", "k", QStringLiteral("2"), "x=1\r\n[B]\r\nk=2\r\n"},
        {"", "B", "k", QStringLiteral("2"), "[B]\r\nk=2\r\n"},
        {"[A]\r\nk=1\r\n", "A", "k", QStringLiteral("line\r\nbreak\nand\rmore"), "[A]\r\nk=line  break and more\r\n"},
        {"[A]\r\nk=1\r\n", "A", "k", Ansi::decode("\x80\x81\xFF"), "[A]\r\nk=\x80\x81\xFF\r\n"},
    };
    for (const Case& c : cases) {
        put(c.before);
        DirWin::EscribeINI(path, QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(bytes(), c.after) << c.before.constData() << " / " << c.key;
    }
}

TEST_F(Ini, WriteCreatesTheFileAndReadsItBack)
{
    DirWin::EscribeINI(path, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), QStringLiteral("a\nb"));
    EXPECT_EQ(bytes(), QByteArray("[REGISTRO]\r\nDIRDB=a b\r\n"));
    EXPECT_EQ(read("registro", "dirdb"), QStringLiteral("a b"));

    const QString elsewhere = dir.filePath(QStringLiteral("missing/dir/x.ini"));
    DirWin::EscribeINI(elsewhere, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(Ini, EveryByteOfAValueSurvivesAWriteAndARead)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.append(char(b));
    // Reading trims blanks around a value, so an x at both ends keeps the outer bytes out of its
    // reach. The text has 254 + 2 = 256 characters, below the limit of 999.
    const QString value = u'x' + Ansi::decode(all) + u'x';
    DirWin::EscribeINI(path, QStringLiteral("A"), QStringLiteral("k"), value);
    EXPECT_EQ(read("A", "k"), value);
}

} // namespace
