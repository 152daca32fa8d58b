/*
 * Checks how Campo() picks the n-th field, counted from 1, out of a separated line.
 */
#include <gtest/gtest.h>
#include "support/Pings.h"

TEST(Campo, FieldsOfSeparatedLines)
{
    struct Case {
        const char* line;
        qint16 n;
        const char* sep;
        const char* field;
    };
    // An n below 1 or past the end gives the last field: 5, 0 and -3 all give "c" for "a,b,c". An
    // empty separator stands for ";", and a line without the separator is a single field.
    const Case cases[] = {
        {"a,b,c", 1, ",", "a"},
        {"a,b,c", 2, ",", "b"},
        {"a,b,c", 3, ",", "c"},
        {"a,b,c", 5, ",", "c"},
        {"a,b,c", 0, ",", "c"},
        {"a,b,c", -3, ",", "c"},
        {"a,,c", 2, ",", ""},
        {",b", 1, ",", ""},
        {"a,b,", 3, ",", ""},
        {"a,b,", 4, ",", ""},
        {"abc", 1, ",", "abc"},
        {"abc", 7, ",", "abc"},
        {"abc", 0, ",", "abc"},
        {"a;b,c", 2, "", "b,c"},
        {"a;b,c", 1, "", "a"},
        {"a,b", 2, ";", "a,b"},
        {"a::b::c", 2, "::", "b"},
        {"a::b::c", 9, "::", "c"},
        // Overlapping matches of a longer separator are not told apart.
        {"a:::b", 2, "::", ""},
        {"a:::b", 3, "::", "b"},
        {"12,2024/05/03,14:07", 3, ",", "14:07"},
    };
    for (const Case& c : cases) {
        const QVariant v = Pings::Campo(QString::fromUtf8(c.line), c.n, QString::fromUtf8(c.sep));
        EXPECT_EQ(v.toString(), QString::fromUtf8(c.field)) << c.line << " n=" << c.n << " sep=" << c.sep;
        // An empty field is still a value; only an empty line gives a null one, as the next test
        // shows.
        EXPECT_FALSE(v.isNull()) << c.line;
    }
}

TEST(Campo, EmptyLineGivesTheEmptyValue)
{
    // Includes the largest qint16, so no n turns an empty line into a field.
    for (qint16 n : {qint16(-1), qint16(0), qint16(1), qint16(2), qint16(32767)}) {
        const QVariant v = Pings::Campo(QString(), n, QStringLiteral(","));
        EXPECT_TRUE(v.isNull());
        EXPECT_EQ(v.toString(), QString());
        EXPECT_EQ(v.toInt(), 0);
        EXPECT_EQ(v.toDouble(), 0.0);
    }
}
