/*
 * Pins the text of the three punch lines and the names of the files they go to. The line tests are
 * pure: a punch, a clock name, an id and a serial go in and a string comes out. The file name
 * tests also depend on state of the whole process, namely the installed clock for the month key
 * and the locale variables for the month in the export name. A test that changes one of these has
 * to put it back, since later tests in the same run read it too.
 */
#include <cstdlib>
#include <locale.h>
#include <gtest/gtest.h>
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"
#include "tests/clocks/punch_fakes/Punch.h"

using namespace Reloj;

namespace {

// The export file name takes the month from the system locale; these tests
// read it on a Spanish system.
const int kSpanish = setenv("LC_ALL", "es_ES.UTF-8", 1);

using fakes::punch;

// One punch with its clock data and the line expected in each format. The journal uses only the
// clock's name, the punch line adds the serial, and the export line takes the id and the name.
struct LineCase {
    const char* name;
    Marcacion m;
    QString reloj;
    qint16 id;
    QString serial;
    QString journal, marcacion, exportacion;
};

TEST(PunchLines, ThreeFormats)
{
    // A code that is a number loses its leading zeros before it is filled: 000000123 becomes
    // 00000000000123 in the journal and 00123 in the export, while the punch line keeps it as
    // delivered. A code with a letter is filled as text, so 007A keeps its zeros. Commas become
    // semicolons and line ends become spaces, because either would break the record apart. Modes 0
    // and 1 export as E and S; others stay numbers.
    const LineCase cases[] = {
        {"porteria norte", punch("123", 1, 0), "Porteria Norte", 5, "X100", "2405031407 00000000000123 0 1 Porteria N",
         "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1", "05,2405031407,00123,E,Porteria N"},
        {"verification 101 journals mode 1", punch("7", 101, 0, 3), "Sur", 12, "S1",
         "2405031407 00000000000007 1 101 Sur", "Sur,S1,2024,5,3,14,7,7,101,0,3,1", "12,2405031407,00007,E,Sur"},
        {"exit and other modes", punch("45", 2, 1), "Sur", 1, "S1", "2405031407 00000000000045 1 2 Sur",
         "Sur,S1,2024,5,3,14,7,45,2,1,0,1", "01,2405031407,00045,S,Sur"},
        {"mode 2 stays a number", punch("45", 2, 2), "Sur", 1, "S1", "2405031407 00000000000045 2 2 Sur",
         "Sur,S1,2024,5,3,14,7,45,2,2,0,1", "01,2405031407,00045,2,Sur"},
        {"15 digits keep all digits", punch("123456789012345", 1, 0), "Sur", 123, "",
         "2405031407 123456789012345 0 1 Sur", "Sur,,2024,5,3,14,7,123456789012345,1,0,0,1",
         "123,2405031407,123456789012345,E,Sur"},
        {"code delivered with leading zeros is filled as its number", punch("000000123", 1, 0), "Sur", 1, "S1",
         "2405031407 00000000000123 0 1 Sur", "Sur,S1,2024,5,3,14,7,000000123,1,0,0,1", "01,2405031407,00123,E,Sur"},
        {"all zeros is the number 0", punch("0000000", 1, 0), "Sur", 1, "S1", "2405031407 00000000000000 0 1 Sur",
         "Sur,S1,2024,5,3,14,7,0000000,1,0,0,1", "01,2405031407,00000,E,Sur"},
        {"long number with leading zeros", punch("0000123456789012345", 1, 0), "Sur", 1, "S1",
         "2405031407 123456789012345 0 1 Sur", "Sur,S1,2024,5,3,14,7,0000123456789012345,1,0,0,1",
         "01,2405031407,123456789012345,E,Sur"},
        {"negative number with leading zeros", punch("-0005", 1, 0), "Sur", 1, "S1",
         "2405031407 -00000000000005 0 1 Sur", "Sur,S1,2024,5,3,14,7,-0005,1,0,0,1", "01,2405031407,-00005,E,Sur"},
        {"text code keeps its zeros", punch("007A", 1, 0), "Sur", 1, "S1", "2405031407 0000000000007A 0 1 Sur",
         "Sur,S1,2024,5,3,14,7,007A,1,0,0,1", "01,2405031407,0007A,E,Sur"},
        {"text code is zero-filled as text", punch("A7", 1, 0), "Sur", 1, "S1", "2405031407 000000000000A7 0 1 Sur",
         "Sur,S1,2024,5,3,14,7,A7,1,0,0,1", "01,2405031407,000A7,E,Sur"},
        {"negative code keeps its sign in front", punch("-5", 1, 0), "Sur", 1, "S1",
         "2405031407 -00000000000005 0 1 Sur", "Sur,S1,2024,5,3,14,7,-5,1,0,0,1", "01,2405031407,-00005,E,Sur"},
        {"commas in name, serial and code", punch("1,2", 1, 0), "Bodega, Sur", 1, "X,1",
         "2405031407 000000000001;2 0 1 Bodega; Su", "Bodega; Sur,X;1,2024,5,3,14,7,1;2,1,0,0,1",
         "01,2405031407,001;2,E,Bodega; Su"},
        {"line ends in a name", punch("9", 1, 0), "A\r\nB", 1, "S1", "2405031407 00000000000009 0 1 A  B",
         "A  B,S1,2024,5,3,14,7,9,1,0,0,1", "01,2405031407,00009,E,A  B"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(lineaJournal(c.m, c.reloj).toStdString(), c.journal.toStdString());
        EXPECT_EQ(lineaMarcacion(c.m, c.reloj, c.serial, 1).toStdString(), c.marcacion.toStdString());
        EXPECT_EQ(lineaExportacion(c.m, c.id, c.reloj).toStdString(), c.exportacion.toStdString());
    }
}

TEST(PunchFiles, ClockNameBecomesOneSafeComponent)
{
    // Separators, control characters and runs of dots turn into one underscore per character:
    // "../../" gives six. A single dot stays, as in v1.2, and so does a comma, unlike in the
    // lines. Without this a name with a slash would lead to another directory. Names are cut to
    // 120 characters.
    const struct {
        QString nombre, archivo;
    } cases[] = {
        {"Porteria Norte", "/Marcaciones/2405 Porteria Norte.txt"},
        {"../../etc/passwd", "/Marcaciones/2405 ______etc_passwd.txt"},
        {"a/b\\c", "/Marcaciones/2405 a_b_c.txt"},
        {"..", "/Marcaciones/2405 __.txt"},
        {"v1.2...x", "/Marcaciones/2405 v1.2___x.txt"},
        {"C:*?\"<>|", "/Marcaciones/2405 C_______.txt"},
        {QString("tab\there"), "/Marcaciones/2405 tab_here.txt"},
        {"Bodega, Sur", "/Marcaciones/2405 Bodega, Sur.txt"},
        {QString(300, u'x'), "/Marcaciones/2405 " + QString(120, u'x') + ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nombre.toStdString());
        EXPECT_EQ(archivoJournalReloj("2405", c.nombre).toStdString(), c.archivo.toStdString());
    }
}

TEST(PunchFiles, MonthFilesAndExportName)
{
    punch_fakes::ProgramDir dir(QDateTime(QDate(2024, 5, 31), QTime(23, 59)));
    ASSERT_EQ(kSpanish, 0);
    EXPECT_EQ(claveMes(), "2405");
    EXPECT_EQ(archivoMarcaciones(claveMes()), "/Marcaciones/2405.txt");
    EXPECT_EQ(archivoLogLocal(claveMes()), "/Marcaciones/2405 loglocal.txt");
    // One minute after 23:59 on 31 May is 1 June, so the key must be worked out from the clock at
    // each call and not kept.
    dir.clock().advanceSecs(60);
    EXPECT_EQ(claveMes(), "2406");
}

// The month names outside systems have always read in these files: the C
// library's, as `date +%b` shows them.
TEST(PunchFiles, ExportNameTakesTheCLibrarysMonthOfTheTimeLocale)
{
    ASSERT_EQ(kSpanish, 0);
    // Setting the variable succeeds even when the system lacks the locale, so it is looked up
    // here; newlocale gives null if it is missing and the test is skipped.
    const locale_t espanol = newlocale(LC_TIME_MASK, "es_ES.UTF-8", locale_t(0));
    if (!espanol)
        GTEST_SKIP() << "locale es_ES.UTF-8 is not installed (scripts/setup.d/locales.sh generates it)";
    freelocale(espanol);
    // The prefix is joined as it stands, with no separator added: "/srv/export/" gives a file in
    // that folder, "/srv/export/x" a name that begins with x.
    EXPECT_EQ(archivoExportacion("/srv/export/", QDate(2024, 9, 3)), "/srv/export/24SEP.TXT");
    EXPECT_EQ(archivoExportacion("/srv/export/x", QDate(2025, 1, 9)), "/srv/export/x25ENE.TXT");
    EXPECT_EQ(archivoExportacion("/srv/export/", QDate(2024, 5, 31)), "/srv/export/24MAY.TXT");
    // ENE, ABR, AGO and DIC are the months that differ from English; the others would read the
    // same without the Spanish locale.
    QStringList meses;
    for (int m = 1; m <= 12; ++m)
        meses << archivoExportacion("", QDate(2026, m, 1));
    EXPECT_EQ(meses.join(' '), "26ENE.TXT 26FEB.TXT 26MAR.TXT 26ABR.TXT 26MAY.TXT 26JUN.TXT 26JUL.TXT 26AGO.TXT "
                               "26SEP.TXT 26OCT.TXT 26NOV.TXT 26DIC.TXT");

    // LC_TIME of its own beats the rest of the locale.
    setenv("LC_TIME", "C", 1);
    // LC_ALL overrides LC_TIME, so it has to go for the "C" value to count. September reads SEP in
    // both languages; January is the one that shows the switch, JAN instead of ENE.
    unsetenv("LC_ALL");
    EXPECT_EQ(archivoExportacion("/srv/export/", QDate(2024, 9, 3)), "/srv/export/24SEP.TXT");
    EXPECT_EQ(archivoExportacion("/srv/export/", QDate(2025, 1, 9)), "/srv/export/25JAN.TXT");
    // Later tests expect the Spanish setting, which is made only once at start-up. The checks
    // above are EXPECT and not ASSERT, so a failure still gets this far.
    setenv("LC_ALL", "es_ES.UTF-8", 1);
    unsetenv("LC_TIME");
}

} // namespace
