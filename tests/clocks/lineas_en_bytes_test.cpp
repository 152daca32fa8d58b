#include <gtest/gtest.h>
#include "clocks/PunchLines.h"
#include "tests/clocks/punch_fakes/Punch.h"
#include "support/Ansi.h"

using namespace Reloj;

namespace {

using fakes::punch;

// The download asks and writes the journal in bytes; they must be the
// encoded text line, and a character the code page lacks is "?" in both.
TEST(JournalEnBytes, BytesAreTheEncodedTextLine)
{
    const struct {
        const char* name;
        Marcacion m;
        QString reloj;
        QByteArray bytes;
    } cases[] = {
        {"plain", punch("123", 1, 0), "Porteria Norte", "2405031407 00000000000123 0 1 Porteria N"},
        {"negative code and mode of 101", punch("-5", 101, 0), "Sur", "2405031407 -00000000000005 1 101 Sur"},
        {"commas and line ends", punch("1,2", 1, 0), "A\r\nB, C", "2405031407 000000000001;2 0 1 A  B; C"},
        {"code page letters", punch("7", 1, 0), QString::fromUtf8("Bodega Ñ€"), "2405031407 00000000000007 0 1 Bodega \xd1\x80"},
        {"question mark itself", punch("?", 1, 0), "Sur?", "2405031407 0000000000000? 0 1 Sur?"},
        {"name outside the code page", punch("7", 1, 0), QString::fromUtf8("Склад"), "2405031407 00000000000007 0 1 ?????"},
        {"code outside the code page", punch(QString::fromUtf8("7Ж"), 1, 0), "Sur", "2405031407 0000000000007? 0 1 Sur"},
        {"no date", [] { Marcacion m = punch("7", 1, 0); m.mes = 13; return m; }(), "Sur", " 00000000000007 0 1 Sur"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JournalEnBytes forma(c.reloj);
        forma.forma(punch("999", 2, 1));   // the buffer is reused
        EXPECT_EQ(forma.forma(c.m).toByteArray(), c.bytes);
        EXPECT_EQ(Ansi::encode(lineaJournal(c.m, c.reloj)), c.bytes);
    }
}

} // namespace
