#include <gtest/gtest.h>
#include "clocks/TimeTexts.h"

using namespace Reloj;

TEST(TimeTexts, PartsOfOneMoment)
{
    EXPECT_EQ(SelloPartes(2024, 5, 3, 14, 7), "2405031407");
    EXPECT_EQ(FechaPartes(2024, 5, 3, 14, 7), "2024/05/03");
    EXPECT_EQ(HoraPartes(2024, 5, 3, 14, 7), "14:07");
    EXPECT_EQ(SelloFecha(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 59))), "2405031407");
    EXPECT_EQ(SelloFecha(QDateTime(QDate(2009, 1, 2), QTime(3, 4))), "0901020304");
    EXPECT_EQ(SelloFecha(QDateTime()), "");
    EXPECT_EQ(HoraPartes(2024, 12, 31, 0, 0), "00:00");
    // Leap days of the years that have one.
    EXPECT_EQ(SelloPartes(2024, 2, 29, 23, 59), "2402292359");
    EXPECT_EQ(FechaPartes(2000, 2, 29, 0, 0), "2000/02/29");
    EXPECT_EQ(SelloPartes(2099, 12, 31, 9, 5), "9912310905");
}

TEST(TimeTexts, PartsThatFormNoMomentGiveEmptyText)
{
    struct Case { int y, mo, d, h, mi; } cases[] = {
        {2024, 13, 1, 0, 0}, {2024, 2, 30, 0, 0}, {2024, 5, 32, 0, 0}, {2024, 5, 3, 24, 0}, {2024, 5, 3, 0, 60}, {0, 0, 0, 0, 0},
        {2023, 2, 29, 0, 0}, {1900, 2, 29, 0, 0}, {2024, 4, 31, 0, 0}, {2024, 0, 1, 0, 0}, {2024, 5, 0, 0, 0},
        {2024, 5, 3, -1, 0}, {2024, 5, 3, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelloPartes(c.y, c.mo, c.d, c.h, c.mi), "");
        EXPECT_EQ(FechaPartes(c.y, c.mo, c.d, c.h, c.mi), "");
        EXPECT_EQ(HoraPartes(c.y, c.mo, c.d, c.h, c.mi), "");
    }
}
