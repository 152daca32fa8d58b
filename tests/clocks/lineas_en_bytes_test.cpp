/*
 * Builds the journal, punch and export line of a punch along two routes and holds both against the
 * same expected bytes. LineasEnBytes writes them straight as bytes, while the linea functions give
 * text that Ansi::encode then converts. The byte route runs twice, once with the code taken from
 * the punch and once with it passed in already encoded. A change to a format therefore has to be
 * made in both routes, or a row of the table fails.
 */
#include <gtest/gtest.h>
#include "clocks/PunchLines.h"
#include "support/Ansi.h"
#include "tests/clocks/punch_fakes/Punch.h"

using namespace Reloj;

namespace {

using fakes::punch;

// The download asks and writes its lines in bytes; they must be the encoded
// text lines, and a character the code page lacks is "?" in both. A ZK
// record's code comes as the terminal's bytes, an FK one as text: both give
// the same bytes.
TEST(LineasEnBytes, BytesAreTheEncodedTextLines)
{
    // Padding leaves the sign outside the width: code -5 is exported as -00005 and id -3 as -03.
    // In the code page row a literal is split after \x80, because a hex escape takes in the hex
    // digits that follow it and the "1" would become part of it.
    const struct {
        const char* name;
        Marcacion m;
        QString reloj;
        QString serial;
        qint16 id;
        QByteArray journal, marcacion, exportacion;
    } cases[] = {
        {"plain", punch("123", 1, 0), "Porteria Norte", "X100", 5, "2405031407 00000000000123 0 1 Porteria N",
         "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,7", "05,2405031407,00123,E,Porteria N"},
        {"negative code and mode of 101", punch("-5", 101, 0, 3), "Sur", "S1", -3,
         "2405031407 -00000000000005 1 101 Sur", "Sur,S1,2024,5,3,14,7,-5,101,0,3,7", "-03,2405031407,-00005,E,Sur"},
        {"exit and a mode of its own", punch("45", 2, 1), "Sur", "S1", 123, "2405031407 00000000000045 1 2 Sur",
         "Sur,S1,2024,5,3,14,7,45,2,1,0,7", "123,2405031407,00045,S,Sur"},
        {"mode 12 stays a number", punch("45", 2, 12), "Sur", "S1", 1, "2405031407 00000000000045 12 2 Sur",
         "Sur,S1,2024,5,3,14,7,45,2,12,0,7", "01,2405031407,00045,12,Sur"},
        {"commas and line ends", punch("1,2", 1, 0), "A\r\nB, C", "X,\n1", 1, "2405031407 000000000001;2 0 1 A  B; C",
         "A  B; C,X; 1,2024,5,3,14,7,1;2,1,0,0,7", "01,2405031407,001;2,E,A  B; C"},
        {"code page letters", punch(QString::fromUtf8("7ñ"), 1, 0), QString::fromUtf8("Bodega Ñ€"),
         QString::fromUtf8("€1"), 1, "2405031407 0000000000007\xf1 0 1 Bodega \xd1\x80",
         "Bodega \xd1\x80,\x80"
         "1,2024,5,3,14,7,7\xf1,1,0,0,7",
         "01,2405031407,0007\xf1,E,Bodega \xd1\x80"},
        {"question mark itself", punch("?", 1, 0), "Sur?", "?", 1, "2405031407 0000000000000? 0 1 Sur?",
         "Sur?,?,2024,5,3,14,7,?,1,0,0,7", "01,2405031407,0000?,E,Sur?"},
        {"name outside the code page", punch("7", 1, 0), QString::fromUtf8("Склад"), QString::fromUtf8("Ж1"), 1,
         "2405031407 00000000000007 0 1 ?????", "?????,?1,2024,5,3,14,7,7,1,0,0,7", "01,2405031407,00007,E,?????"},
        {"long code", punch("1234567890123456789", 1, 0), "Sur", "S1", 1, "2405031407 1234567890123456789 0 1 Sur",
         "Sur,S1,2024,5,3,14,7,1234567890123456789,1,0,0,7", "01,2405031407,1234567890123456789,E,Sur"},
        {"numbers of many digits",
         [] {
             // The smallest int is written as a subtraction because 2147483648 alone does not fit
             // an int. With the largest int and id -32768 the row gives the longest numbers these
             // fields can hold.
             Marcacion m = punch("7", -2147483647 - 1, 2147483647, -1);
             m.minuto = 59;
             return m;
         }(),
         "Sur", "S1", -32768, "2405031459 00000000000007 2147483647 -2147483648 Sur",
         "Sur,S1,2024,5,3,14,59,7,-2147483648,2147483647,-1,7", "-32768,2405031459,00007,2147483647,Sur"},
        {"no date",
         [] {
             Marcacion m = punch("7", 1, 0);
             // Month 13 makes no valid date, so the journal and export lines leave their time
             // empty, while the punch line still writes the fields as they are: 2024,13,3.
             m.mes = 13;
             return m;
         }(),
         "Sur", "S1", 1, " 00000000000007 0 1 Sur", "Sur,S1,2024,13,3,14,7,7,1,0,0,7", "01,,00007,E,Sur"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineasEnBytes lineas(c.reloj, c.serial, 7, c.id);
        // The buffers are reused.
        const Marcacion otra = punch("99999999999999999999", 2, 1);
        // A code of 20 digits, longer than any in the table, goes through each method first. Bytes
        // left over from it would show up in the lines checked next.
        lineas.journal(otra);
        lineas.marcacion(otra);
        lineas.exportacion(otra);
        EXPECT_EQ(lineas.journal(c.m).toByteArray(), c.journal);
        EXPECT_EQ(lineas.marcacion(c.m).toByteArray(), c.marcacion);
        EXPECT_EQ(lineas.exportacion(c.m).toByteArray(), c.exportacion);
        EXPECT_EQ(Ansi::encode(lineaJournal(c.m, c.reloj)), c.journal);
        EXPECT_EQ(Ansi::encode(lineaMarcacion(c.m, c.reloj, c.serial, 7)), c.marcacion);
        EXPECT_EQ(Ansi::encode(lineaExportacion(c.m, c.id, c.reloj)), c.exportacion);

        // Stands for the code as a terminal delivers it, in bytes.
        const QByteArray codigo = Ansi::encode(c.m.empleado);
        EXPECT_EQ(lineas.journal(c.m, codigo).toByteArray(), c.journal);
        EXPECT_EQ(lineas.marcacion(c.m, codigo).toByteArray(), c.marcacion);
        EXPECT_EQ(lineas.exportacion(c.m, codigo).toByteArray(), c.exportacion);
    }
}

// A code outside the code page only reaches the lines as text, where its
// character becomes "?".
TEST(LineasEnBytes, CodeOutsideTheCodePage)
{
    // The replaced letter counts as one character in the padding: "7Ж" fills up to 0007? in the
    // export, five characters in all.
    LineasEnBytes lineas("Sur", "S1", 1, 1);
    const Marcacion m = punch(QString::fromUtf8("7Ж"), 1, 0);
    EXPECT_EQ(lineas.journal(m).toByteArray(), "2405031407 0000000000007? 0 1 Sur");
    EXPECT_EQ(lineas.marcacion(m).toByteArray(), "Sur,S1,2024,5,3,14,7,7?,1,0,0,1");
    EXPECT_EQ(lineas.exportacion(m).toByteArray(), "01,2405031407,0007?,E,Sur");
}

} // namespace
