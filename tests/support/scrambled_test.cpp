/*
 * Checks the DirWin routines that scramble and unscramble stored texts. OcultaTexto gives a
 * 501-character form that differs from call to call, so its results are checked by layout and by
 * reading them back with RevelaTexto. RevelaTexto also reads a short form of hexadecimal pairs and
 * picks by length: 450 characters or more take the long form. DescifraTexto is a separate scheme
 * that swaps characters between two alphabets.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/Ansi.h"
#include "support/DirWin.h"
#include "support/PasswordAlphabets.h"

namespace {

int at(const QString& s, int position)
{
    return Ansi::code(s[position - 1]);
}

QString codes(std::initializer_list<int> list)
{
    QString s;
    for (int c : list)
        s += Ansi::fromCode(c);
    return s;
}

// Checks the layout of the long form against the plain text it holds.
void expectLongForm(const QString& stored, const QString& plain)
{
    // With k = 3 and plain "AB", position 2 holds 203, position 6 the length as 20 + 2 = 22,
    // position 7 "A" as 65 + 3 + 1 = 69 and position 9 "B" as 66 + 3 + 2 = 71. The rest is filler.
    ASSERT_EQ(stored.size(), 501);
    const int k = at(stored, 2) - 200;
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 10);
    EXPECT_GE(at(stored, 1), 30);
    EXPECT_LE(at(stored, 1), 250);
    for (int p = 3; p <= k + 2; ++p) {
        EXPECT_GE(at(stored, p), 200);
        EXPECT_LE(at(stored, p), 210);
    }
    EXPECT_EQ(at(stored, k + 3), 20 + plain.size());
    for (int i = 1; i <= plain.size(); ++i)
        EXPECT_EQ(at(stored, k + 2 + 2 * i), Ansi::code(plain[i - 1]) + k + i);
    // Characters sit at k + 4, k + 6 and so on, where p - k is even; odd distances and places past
    // the last character hold filler.
    for (int p = k + 5; p <= 501; ++p) {
        if (p <= k + 2 + 2 * plain.size() && (p - k) % 2 == 0)
            continue; // a plain character
        EXPECT_GE(at(stored, p), 30) << p;
        EXPECT_LE(at(stored, p), 250) << p;
    }
}

const QString connection = QStringLiteral("Provider=MSDASQL;Driver={MariaDB Unicode};Server=127.0.0.1;Database=krv");

// 300 characters whose first 230 can be held: codes fall as positions rise.
QString longHoldable()
{
    QString s;
    // From position 120 to 230, code plus position stays at 240, so even offset 10 gives 250 and
    // fits a byte. A constant 120 would pass 255 at position 136 at the latest. The final 70
    // characters are there to be cut.
    for (int i = 1; i <= 300; ++i)
        s += Ansi::fromCode(i <= 230 ? qMin(120, 240 - i) : 'x');
    return s;
}

TEST(OcultaTexto, EdgeCasesRoundTrip)
{
    struct Case {
        QString plain;
        QString kept;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("C:/Kronvia/datos.mdb"), QStringLiteral("C:/Kronvia/datos.mdb")},
        {connection, connection},
        {Ansi::decode("a\xF1o \x80\x81\x9D"), Ansi::decode("a\xF1o \x80\x81\x9D")},
        {longHoldable(), longHoldable().left(230)},
        {QStringLiteral("  blanks around  "), QStringLiteral("  blanks around  ")},
    };
    for (const Case& c : cases) {
        const QString stored = DirWin::OcultaTexto(c.plain);
        expectLongForm(stored, c.kept);
        EXPECT_EQ(DirWin::RevelaTexto(stored), c.kept) << c.plain.toStdString();
    }
}

TEST(OcultaTexto, EveryResultSurvivesTheSettingsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("krvreg.dat"));
    // Control characters that shift to a line break for some offsets.
    const QString plain = codes({8, 7, 6, 5, 4, 3, 2, 1, 0}) + QStringLiteral("x y");
    // In plain, each of the nine control codes plus its position is 9, so offset 1 would store LF
    // and offset 4 CR, which the settings file turns into spaces. Many rounds are run because the
    // result varies from call to call.
    for (int round = 0; round < 300; ++round) {
        const QString stored = DirWin::OcultaTexto(round % 2 ? plain : connection);
        DirWin::EscribeINI(file, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), stored);
        const QString back = DirWin::LeeINI(file, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), QString());
        ASSERT_EQ(back, stored);
        ASSERT_EQ(DirWin::RevelaTexto(back), round % 2 ? plain : connection);
    }
}

TEST(OcultaTexto, TwoCallsDifferAndBothUnscramble)
{
    const QString a = DirWin::OcultaTexto(connection);
    const QString b = DirWin::OcultaTexto(connection);
    EXPECT_NE(a, b);
    EXPECT_EQ(DirWin::RevelaTexto(a), connection);
    EXPECT_EQ(DirWin::RevelaTexto(b), connection);
}

TEST(OcultaTexto, TextThatCannotBeHeldGivesTheEmptyText)
{
    // Codes above 255 once shifted, for every offset; and characters outside the code page.
    const QString tooHigh = QString(150, u'z');
    const QString outside = QStringLiteral("abc") + QChar(0x03A9);
    for (const QString& plain : {tooHigh, outside, QString(1, Ansi::fromCode(255))})
        EXPECT_EQ(DirWin::OcultaTexto(plain), QString()) << plain.size();
    // Held only by the smallest offsets: still found.
    const QString tight = QString(133, u'z');
    // "z" is 122, and 122 + 133 = 255 fits with offset 0 alone; a 134th character would need 256.
    EXPECT_EQ(DirWin::RevelaTexto(DirWin::OcultaTexto(tight)), tight);
}

TEST(RevelaTexto, ShortHexadecimalForm)
{
    struct Case {
        QString stored;
        QString plain;
    };
    // Digits count from "0" and other characters as code minus 55, so "4a" is 4 * 16 + 42 = 106.
    // Reading stops at the first pair outside 0 to 255: "G0" gives 256. A lone last digit is
    // doubled, so "4" reads as 0x44 = 68.
    const Case cases[] = {
        {QStringLiteral("414243"), QStringLiteral("ABC")},
        {QStringLiteral("41G0"), QStringLiteral("A")},
        {QStringLiteral("4"), codes({68})},
        {QString(), QString()},
        {QStringLiteral("4142F"), QStringLiteral("AB") + codes({255})},
        {QStringLiteral("00FF"), codes({0, 255})},
        {QStringLiteral("4a"), codes({106})},
        {QStringLiteral("G"), QString()},
        {QStringLiteral("41") + QChar(0x03A9) + QStringLiteral("1"), QStringLiteral("A")},
        {QString(449, u'4'), QString(225, u'D')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirWin::RevelaTexto(c.stored), c.plain) << c.stored.toStdString();
}

TEST(RevelaTexto, TextsOfTheLongLengthThatAreNotOfTheLongForm)
{
    QString ok = DirWin::OcultaTexto(QStringLiteral("abc")).left(450);
    ASSERT_EQ(DirWin::RevelaTexto(ok), QStringLiteral("abc")); // 450 characters take the long form

    QString belowOffset = ok;
    belowOffset[1] = Ansi::fromCode(199);
    QString lengthBeyondText = QString(450, u'A');
    lengthBeyondText[1] = Ansi::fromCode(200);
    lengthBeyondText[2] = Ansi::fromCode(250); // 230 characters need 462 positions
    QString largeOffset = QString(450, u'A');
    // Offset 55 moves the length to position 58, index 57, where 23 means three characters; they
    // follow at indexes 58, 60 and 62.
    largeOffset[1] = Ansi::fromCode(255);
    largeOffset[57] = Ansi::fromCode(23);
    for (int i = 1; i <= 3; ++i)
        largeOffset[56 + 2 * i] = Ansi::fromCode('a' + i - 1 + 55 + i);
    QString negativeCode = QString(450, u'A');
    negativeCode[1] = Ansi::fromCode(210);
    negativeCode[12] = Ansi::fromCode(21);
    negativeCode[13] = Ansi::fromCode(5); // 5 - 10 - 1 < 0
    QString negativeLength = QString(450, u'A');
    negativeLength[1] = Ansi::fromCode(200);
    negativeLength[2] = Ansi::fromCode(19);
    QString outsideCodePage = QString(450, QChar(0x03A9));

    // A malformed long text gives the empty text and is not retried as hexadecimal: 600 zeros
    // would otherwise decode to 300 characters.
    for (const QString& bad :
         {belowOffset, lengthBeyondText, negativeCode, negativeLength, outsideCodePage, QString(600, u'0')})
        EXPECT_EQ(DirWin::RevelaTexto(bad), QString());
    // Offsets above those OcultaTexto writes are still read by position.
    EXPECT_EQ(DirWin::RevelaTexto(largeOffset), QStringLiteral("abc"));
}

TEST(ValorHex, Pairs)
{
    struct Case {
        const char* pair;
        int value;
    };
    const Case cases[] = {
        {"00", 0},   {"09", 9}, {"0A", 10}, {"FF", 255}, {"7f", 159},
        {"G0", 256}, {"4", 68}, {"A", 170}, {"", -1},    {"!1", 16 * (33 - 55) + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirWin::ValorHex(QString::fromLatin1(c.pair)), c.value) << c.pair;
    // The blank makes the second pair negative, 16 * (32 - 55) + 6 = -362, so reading ends after
    // "H".
    EXPECT_EQ(DirWin::HexATexto(QStringLiteral("48 6F")), QStringLiteral("H"));
}

TEST(DescifraTexto, SubstitutesPositionByPosition)
{
    const QString& plain = support::plainPasswordAlphabet();
    const QString& scrambled = support::scrambledPasswordAlphabet();
    ASSERT_EQ(plain.size(), 79);
    ASSERT_EQ(scrambled.size(), 78);
    EXPECT_EQ(DirWin::DescifraTexto(scrambled), plain.left(78));
    EXPECT_EQ(DirWin::DescifraTexto(QString()), QString());

    const QString secret = QStringLiteral("Clave_2024");
    QString stored;
    // Each character of secret must be among the first 78 of the plain alphabet, or the index
    // would fall outside scrambled.
    for (QChar c : secret)
        stored += scrambled[plain.indexOf(c)];
    EXPECT_EQ(DirWin::DescifraTexto(stored), secret);
    // An unknown character ends the result instead of being skipped.
    EXPECT_EQ(DirWin::DescifraTexto(stored.left(4) + u' ' + stored.mid(4)), secret.left(4));
    EXPECT_EQ(DirWin::DescifraTexto(stored.left(4) + u'#'), secret.left(4));
}

} // namespace
