#include <random>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include "clocks/JournalIndex.h"
#include "clocks/TextFiles.h"
#include "support/Ansi.h"
#include "tests/clocks/punch_fakes/FileSizeLimit.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"

using namespace Reloj;
using punch_fakes::ProgramDir;

namespace {

const QString kJournal = "/Marcaciones/2405 Porteria Norte.txt";

// What reading the file line by line from its start finds: lines end at LF,
// one CR before it is not part of the line, text after the last LF is a line.
bool plainScan(const QByteArray& file, const QString& data)
{
    const QByteArray wanted = Ansi::encode(data);
    qsizetype start = 0;
    while (start < file.size()) {
        qsizetype lf = file.indexOf('\n', start);
        const bool ended = lf >= 0;
        if (!ended)
            lf = file.size();
        QByteArray line = file.mid(start, lf - start);
        if (ended && line.endsWith('\r'))
            line.chop(1);
        if (line == wanted && Ansi::decode(line) == data)
            return true;
        start = lf + 1;
    }
    return false;
}

TEST(TextFiles, AppendWritesCrLfLinesAndCreatesTheFile)
{
    ProgramDir dir;
    (void)InsertaTXT(kJournal, "2405031407 00000000000123 0 1 Porteria N");
    (void)InsertaTXT(kJournal, QString::fromUtf8("Peñalolén €"));
    EXPECT_EQ(dir.read(kJournal),
              QByteArray("2405031407 00000000000123 0 1 Porteria N\r\nPe\xf1\x61lol\xe9n \x80\r\n"));
    EXPECT_TRUE(ExisteTXT(kJournal, QString::fromUtf8("Peñalolén €")));
}

TEST(TextFiles, WholeLineExactMatchOnly)
{
    ProgramDir dir;
    dir.append(kJournal, "abc\r\nlast unterminated");
    const struct {
        QString data;
        bool found;
    } cases[] = {
        {"abc", true},
        {"ABC", false},
        {"abc ", false},
        {"ab", false},
        {"", false},
        {"last unterminated", true},
        {"abc\r\nlast unterminated", false},
        {QString::fromUtf8("ab€"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        EXPECT_EQ(ExisteTXT(kJournal, c.data), c.found);
    }
    EXPECT_FALSE(ExisteTXT("/Marcaciones/missing.txt", "abc"));
    EXPECT_FALSE(dir.exists("/Marcaciones/missing.txt"));
}

TEST(TextFiles, MissingFolderHoldsNothingAndGetsNothing)
{
    ProgramDir dir(QDateTime(QDate(2024, 5, 20), QTime(9, 30)), /*marcaciones=*/false);
    EXPECT_EQ(InsertaTXT(kJournal, "abc"), "Error escribiendo " + dir.path(kJournal) + ": no existe la carpeta");
    EXPECT_FALSE(ExisteTXT(kJournal, "abc"));
    EXPECT_FALSE(QDir(dir.path("/Marcaciones")).exists());
}

// An append that a crash cut short leaves no line end; the next line must
// start on a line of its own.
TEST(TextFiles, TornLastLineIsEndedBeforeTheNextLine)
{
    const struct {
        const char* name;
        QByteArray before, after;
    } cases[] = {
        {"torn after text", "a\r\nPorteria Nor", "a\r\nPorteria Nor\r\nnext\r\n"},
        {"torn between CR and LF", "a\r\nb\r", "a\r\nb\r\nnext\r\n"},
        {"ended by LF alone", "a\n", "a\nnext\r\n"},
        {"empty file", "", "next\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        QFile f(dir.path(kJournal));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.before);
        f.close();
        (void)InsertaTXT(kJournal, "next");
        EXPECT_EQ(dir.read(kJournal), c.after);
        EXPECT_TRUE(ExisteTXT(kJournal, "next"));
    }
}

// An append that does not fit (the disk is full) says so and leaves no part
// of the line behind, also where it had a torn line to end first; once there
// is room the same append goes through.
TEST(TextFiles, AppendThatDoesNotFitLeavesTheFileAsItWas)
{
    ProgramDir dir;
    const QByteArray before = "a\r\nPorteria Nor";
    dir.append(kJournal, before);
    const journal::Ronda ronda;
    EXPECT_FALSE(ExisteTXT(kJournal, "Porteria Norte"));
    punch_fakes::FileSizeLimit limit(before.size() + 8);
    EXPECT_EQ(InsertaTXT(kJournal, "Porteria Norte"),
              "Error escribiendo " + dir.path(kJournal) + ": el archivo es demasiado grande");
    EXPECT_EQ(dir.read(kJournal), before);
    EXPECT_FALSE(ExisteTXT(kJournal, "Porteria Norte"));
    limit.lift();
    EXPECT_EQ(InsertaTXT(kJournal, "Porteria Norte"), "");
    EXPECT_EQ(dir.read(kJournal), before + "\r\nPorteria Norte\r\n");
    EXPECT_TRUE(ExisteTXT(kJournal, "Porteria Norte"));
}

// The index answers from memory; whatever another program does to the file
// between two questions, the answer is the plain scan's.
TEST(TextFiles, IndexAgreesWithPlainScanWhileOthersWrite)
{
    ProgramDir dir;
    std::mt19937 random(4370);
    QStringList known;
    const auto line = [&] { return QString("line %1").arg(random() % 300); };
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 7) {
        case 0:
        case 1: { // this station appends
            const QString l = line();
            (void)InsertaTXT(kJournal, l);
            known << l;
            break;
        }
        case 2: { // another run appends, sometimes cut short
            const QString l = line();
            const QByteArray bytes = Ansi::encode(l) + (random() % 4 == 0 ? QByteArray() : QByteArray("\r\n"));
            dir.append(kJournal, bytes);
            known << l;
            break;
        }
        case 3: // the file is replaced by a longer one whose lines differ
            if (random() % 20 == 0) {
                const QString tmp = dir.path("/Marcaciones/replacement");
                QFile f(tmp);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("other " + dir.read(kJournal) + Ansi::encode(line()) + "\r\n");
                f.close();
                ASSERT_EQ(
                    ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dir.path(kJournal)).constData()), 0);
            }
            break;
        default: {
            const int pick = int(random() % 3);
            const QString l = known.isEmpty() || pick == 0 ? line()
                              : pick == 1                  ? known.back()
                                                           : known[random() % known.size()];
            ASSERT_EQ(ExisteTXT(kJournal, l), plainScan(dir.read(kJournal), l))
                << "step " << step << " " << l.toStdString();
        }
        }
    }
}

TEST(TextFiles, SameSizeRewriteInPlaceIsNoticed)
{
    ProgramDir dir;
    (void)InsertaTXT(kJournal, "aaaa");
    ASSERT_TRUE(ExisteTXT(kJournal, "aaaa"));
    QFile f(dir.path(kJournal));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write("bbbb\r\n");
    f.close();
    // Make sure the modification time moves even on a coarse clock.
    const QDateTime later = QFileInfo(f).lastModified().addSecs(5);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_FALSE(ExisteTXT(kJournal, "aaaa"));
    EXPECT_TRUE(ExisteTXT(kJournal, "bbbb"));
}

} // namespace
