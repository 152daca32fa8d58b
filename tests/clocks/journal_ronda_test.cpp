#include <gtest/gtest.h>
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
        InsertaTXT(kJournal, "b");
        EXPECT_TRUE(ExisteTXT(kJournal, "b"));
        // A file the run had not asked yet is read when first asked.
        dir.append("/Marcaciones/2405.txt", "x\r\n");
        EXPECT_TRUE(ExisteTXT("/Marcaciones/2405.txt", "x"));
    }
    dir.append(kJournal, "c\r\n");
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
    InsertaTXT(kJournal, "a");
    EXPECT_TRUE(ExisteTXT(kJournal, "a"));
    InsertaTXT(kJournal, "b");
    EXPECT_TRUE(ExisteTXT(kJournal, "b"));
    EXPECT_EQ(dir.read(kJournal), "a\r\nb\r\n");
}

TEST(JournalRonda, AppendThroughAnotherSpellingOfThePathIsSeen)
{
    ProgramDir dir;
    dir.append(kJournal, "a\r\n");
    const QString ruta = dir.path(kJournal);
    const QString otra = dir.path("/Marcaciones/./2405 Sur.txt");
    const journal::Ronda ronda;
    EXPECT_TRUE(journal::contiene(ruta, "a"));
    EXPECT_FALSE(journal::contiene(otra, "b"));
    journal::anexa(otra, QByteArray("b"));
    EXPECT_TRUE(journal::contiene(ruta, "b"));
    journal::anexa(ruta, QByteArray("c"));
    EXPECT_TRUE(journal::contiene(otra, "c"));
}

TEST(JournalRonda, TextOutsideTheCodePageIsInNoFile)
{
    ProgramDir dir;
    dir.append(kJournal, "Porteria ?\r\n");
    const journal::Ronda ronda;
    EXPECT_TRUE(ExisteTXT(kJournal, "Porteria ?"));
    EXPECT_FALSE(ExisteTXT(kJournal, QString::fromUtf8("Porteria Ж")));
}

} // namespace
