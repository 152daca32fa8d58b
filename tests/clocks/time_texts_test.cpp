/*
 * Pins the stamp, date and time texts built from a moment's parts, and the checks on whether those
 * parts form a moment. Fixed texts cover the formats, while the checks are compared over edge
 * values with Qt's validity tests and the stamp's sign. Only the last test needs a clock, which it
 * installs and removes itself.
 */
#include <gtest/gtest.h>
#include "clocks/TimeTexts.h"
#include "support/Clock.h"

using namespace Reloj;

TEST(TimeTexts, PartsOfOneMoment)
{
    EXPECT_EQ(SelloPartes(2024, 5, 3, 14, 7), "2405031407");
    EXPECT_EQ(FechaPartes(2024, 5, 3, 14, 7), "2024/05/03");
    EXPECT_EQ(HoraPartes(2024, 5, 3, 14, 7), "14:07");
    // Seconds are cut off, not rounded: 14:07:59 still gives 1407.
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
    // All three functions get all five parts, so a bad hour must empty the date text too.
    struct Case {
        int y, mo, d, h, mi;
    } cases[] = {{2024, 13, 1, 0, 0}, {2024, 2, 30, 0, 0}, {2024, 5, 32, 0, 0}, {2024, 5, 3, 24, 0},
                 {2024, 5, 3, 0, 60}, {0, 0, 0, 0, 0},     {2023, 2, 29, 0, 0}, {1900, 2, 29, 0, 0},
                 {2024, 4, 31, 0, 0}, {2024, 0, 1, 0, 0},  {2024, 5, 0, 0, 0},  {2024, 5, 3, -1, 0},
                 {2024, 5, 3, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelloPartes(c.y, c.mo, c.d, c.h, c.mi), "");
        EXPECT_EQ(FechaPartes(c.y, c.mo, c.d, c.h, c.mi), "");
        EXPECT_EQ(HoraPartes(c.y, c.mo, c.d, c.h, c.mi), "");
    }
}

// The download's test of every record's moment is Qt's, part for part.
TEST(TimeTexts, MomentoValidoIsQtsTestOfTheDateAndTheTime)
{
    for (const int y : {-1, 0, 1, 1900, 1999, 2000, 2023, 2024, 2099, 2100, 9999, 10000})
        for (int mo = -1; mo <= 13; ++mo)
            for (int d = -1; d <= 32; ++d)
                ASSERT_EQ(MomentoValido(y, mo, d, 12, 30, 30), QDate::isValid(y, mo, d)) << y << "-" << mo << "-" << d;
    for (int h = -1; h <= 24; ++h)
        for (int mi = -1; mi <= 60; ++mi)
            for (int s = -1; s <= 60; ++s)
                ASSERT_EQ(MomentoValido(2024, 5, 3, h, mi, s), QTime::isValid(h, mi, s)) << h << ":" << mi << ":" << s;
}

// The import's test for a moment it can store: the stamp is a positive number.
TEST(TimeTexts, SelloPositivoIsTheStampsOwnSign)
{
    struct Case {
        int y, mo, d, h, mi;
    } cases[] = {{2024, 5, 3, 14, 7}, {2000, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, {9999, 12, 31, 23, 59},
                 {10000, 1, 1, 0, 0}, {-5, 1, 1, 0, 0},   {0, 1, 1, 0, 0}, {2024, 13, 1, 0, 0},
                 {2023, 2, 29, 0, 0}, {2024, 5, 3, 24, 0}};
    // An empty stamp converts to 0 and so is not positive, while 2000-01-01 00:00 gives
    // 0001010000, which reads as 1010000 and is.
    for (const auto& c : cases)
        EXPECT_EQ(SelloPositivo(c.y, c.mo, c.d, c.h, c.mi), SelloPartes(c.y, c.mo, c.d, c.h, c.mi).toLongLong() > 0)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
    EXPECT_TRUE(SelloPositivo(2024, 5, 3, 14, 7));
    EXPECT_FALSE(SelloPositivo(2024, 2, 30, 14, 7));
}

// Rows of one import are stamped with the minute they are inserted in.
TEST(TimeTexts, SelloDeAhoraFollowsTheClocksMinute)
{
    support::FixedClock reloj(QDateTime(QDate(2024, 5, 31), QTime(23, 58, 30)));
    support::setClock(&reloj);
    SelloDeAhora ahora;
    QStringList sellos;
    // From 23:58:30 the steps reach 23:58:59, 23:59:00, 23:59:59 and June 1 00:00, then May 31
    // 00:00 and June 1 00:01, so one object must also follow a clock that goes back.
    for (const int segundos : {0, 29, 1, 59, 1, -3600 * 24, 3600 * 24 + 60}) {
        reloj.advanceSecs(segundos);
        sellos << ahora.sello();
    }
    // The clock is a local, so it is taken out before it goes out of scope.
    support::setClock(nullptr);
    EXPECT_EQ(sellos, QStringList({"2405312358", "2405312358", "2405312359", "2405312359", "2406010000", "2405310000",
                                   "2406010001"}));
}
