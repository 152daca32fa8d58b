/*
 * Checks that the ANSI code page maps all 256 bytes to characters and back without loss, and what
 * becomes of characters outside it.
 */
#include <QSet>
#include <gtest/gtest.h>

#include "support/Ansi.h"

TEST(Ansi, EveryByteDecodesToItsOwnCharacterAndBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Ansi::decode(all);
    ASSERT_EQ(text.size(), 256);
    // A set drops duplicates, so 256 entries mean no two bytes share a character.
    EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);
    EXPECT_EQ(Ansi::encode(text), all);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Ansi::code(text[b]), b);
        EXPECT_EQ(Ansi::fromCode(b), text[b]);
    }
}

TEST(Ansi, CodePageCharacters)
{
    struct Case {
        char16_t unicode;
        int code;
    };
    // -1 marks a character without a byte; U+0080 has none because 0x80 is the euro sign. encode()
    // writes '?' for these.
    const Case cases[] = {
        {u'A', 0x41},      {u'\u20AC', 0x80}, {u'\u0081', 0x81}, {u'\u0160', 0x8A},
        {u'\u0178', 0x9F}, {u'\u00A0', 0xA0}, {u'\u00F1', 0xF1}, {u'\u00FF', 0xFF},
        {u'\u0080', -1},   {u'\u03A9', -1},   {u'\u0100', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ansi::code(QChar(c.unicode)), c.code) << int(c.unicode);
    EXPECT_EQ(Ansi::encode(QString::fromUtf8("año €Ω")), QByteArray("a\xF1o \x80?"));
}
