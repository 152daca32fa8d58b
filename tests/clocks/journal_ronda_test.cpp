/*
 * Checks that asking whether a journal file holds a line gets an exact answer while a
 * journal::Ronda object, here called a run, is alive. Lines go in through the program's own append
 * code or directly through ProgramDir, which plays another writer. Block scopes decide where a run
 * starts and ends, so the order of writes and questions matters.
 */
#include <gtest/gtest.h>
#include "clocks/AppendFile.h"
#include "clocks/JournalIndex.h"
#include "clocks/TextFiles.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"

using namespace Reloj;
using punch_fakes::ProgramDir;

namespace {

const QString kJournal = "/Marcaciones/2405 Sur.txt";

TEST(JournalRonda, OwnAppendsAreSeenAndOthersAreNoticedOutsideTheRun)
{
    ProgramDir dir;
    dir.append(kJournal, "a\r\n");
    {
        const journal::Ronda ronda;
        EXPECT_TRUE(ExisteTXT(kJournal, "a"));
        (void)InsertaTXT(kJournal, "b");
        EXPECT_TRUE(ExisteTXT(kJournal, "b"));
        // A file the run had not asked yet is read when first asked.
        dir.append("/Marcaciones/2405.txt", "x\r\n");
        EXPECT_TRUE(ExisteTXT("/Marcaciones/2405.txt", "x"));
    }
    dir.append(kJournal, "c\r\n");
    // No run is alive here, so the answer has to come from the file as it stands now, including
    // the c written after the run ended.
    EXPECT_TRUE(ExisteTXT(kJournal, "c"));
    {
        const journal::Ronda ronda;
        EXPECT_TRUE(ExisteTXT(kJournal, "c"));
        EXPECT_FALSE(ExisteTXT(kJournal, "d"));
    }
    // Between runs another writer appended and then replaced the file.
    dir.append(kJournal, "d\r\n");
    {
        const journal::Ronda ronda;
        EXPECT_TRUE(ExisteTXT(kJournal, "d"));
    }
    // Same path, new contents: whatever was remembered of the old file must go, or the next run
    // would still find a.
    QFile::remove(dir.path(kJournal));
    dir.append(kJournal, "e\r\n");
    const journal::Ronda ronda;
    EXPECT_FALSE(ExisteTXT(kJournal, "a"));
    EXPECT_TRUE(ExisteTXT(kJournal, "e"));
}

TEST(JournalRonda, FileCreatedDuringTheRunIsSeen)
{
    ProgramDir dir;
    const journal::Ronda ronda;
    EXPECT_FALSE(ExisteTXT(kJournal, "a"));
    (void)InsertaTXT(kJournal, "a");
    EXPECT_TRUE(ExisteTXT(kJournal, "a"));
    (void)InsertaTXT(kJournal, "b");
    EXPECT_TRUE(ExisteTXT(kJournal, "b"));
    EXPECT_EQ(dir.read(kJournal), "a\r\nb\r\n");
}

TEST(JournalRonda, AppendThroughAnotherSpellingOfThePathIsSeen)
{
    ProgramDir dir;
    dir.append(kJournal, "a\r\n");
    const QString ruta = dir.path(kJournal);
    // The same file under a different string. An append through one spelling has to reach the
    // answers given for the other.
    const QString otra = dir.path("/Marcaciones/./2405 Sur.txt");
    const journal::Ronda ronda;
    EXPECT_TRUE(journal::contiene(ruta, "a"));
    EXPECT_FALSE(journal::contiene(otra, "b"));
    const auto anexa = [](const QString& a, const QByteArray& linea) {
        AppendFile archivo(a);
        archivo.agrega(linea);
        ASSERT_TRUE(archivo.escribe());
    };
    anexa(otra, "b");
    EXPECT_TRUE(journal::contiene(ruta, "b"));
    anexa(ruta, "c");
    EXPECT_TRUE(journal::contiene(otra, "c"));
}

// Lines are mostly asked in the order they were written; asked in that order,
// out of it, or nearly matching the next line, the answers are exact.
TEST(JournalRonda, QuestionsInAndOutOfWrittenOrder)
{
    ProgramDir dir;
    // Six lines: a 1, a 2, an empty one, a 3, a 2 again and a 4, with mixed line ends and none
    // after the last. The first six questions follow that order. "a 2\r" is not found because the
    // CR belongs to the line end, nor is "a", because only whole lines match.
    dir.append(kJournal, "a 1\r\na 2\r\n\r\na 3\na 2\r\na 4");
    const struct {
        QByteArray linea;
        bool esta;
    } preguntas[] = {
        {"a 1", true}, {"a 2", true},  {"", true},      {"a 3", true},         {"a 2", true},    {"a 4", true},
        {"a 1", true}, {"a", false},   {"a 2 ", false}, {"a 2", true},         {"a 2\r", false}, {"a 3", true},
        {"a 4", true}, {"a 5", false}, {"a 1", true},   {"a 1\r\na 2", false},
    };
    const QString ruta = dir.path(kJournal);
    const journal::Ronda ronda;
    for (const auto& p : preguntas)
        EXPECT_EQ(journal::contiene(ruta, p.linea), p.esta) << p.linea.toStdString();
}

TEST(JournalRonda, TextOutsideTheCodePageIsInNoFile)
{
    ProgramDir dir;
    dir.append(kJournal, "Porteria ?\r\n");
    const journal::Ronda ronda;
    EXPECT_TRUE(ExisteTXT(kJournal, "Porteria ?"));
    // If the letter outside the code page were turned into a ?, this text would wrongly match the
    // line above.
    EXPECT_FALSE(ExisteTXT(kJournal, QString::fromUtf8("Porteria Ж")));
}

} // namespace
