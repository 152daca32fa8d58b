/*
 * Checks that an installed clock is read live, so a later advance shows, and that null brings back
 * a clock whose year is past 2024.
 */
#include <gtest/gtest.h>
#include "support/Clock.h"

TEST(Clock, ReplacedClockIsReadUntilRestored)
{
    support::FixedClock fixed(QDateTime(QDate(2024, 5, 3), QTime(14, 7)));
    support::setClock(&fixed);
    EXPECT_EQ(support::clock().now(), QDateTime(QDate(2024, 5, 3), QTime(14, 7)));
    fixed.advanceSecs(60);
    EXPECT_EQ(support::clock().now().time(), QTime(14, 8));
    support::setClock(nullptr);
    EXPECT_GT(support::clock().now().date().year(), 2024);
}
