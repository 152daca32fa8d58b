#include <gtest/gtest.h>
#include "clocks/CurrentMonth.h"
#include "support/Clock.h"

using namespace Reloj;

namespace {

// A run keeps one month key while the clock stays in the month it gave, and
// takes the new one at the first question after the clock left it.
TEST(CurrentMonth, KeyChangesAtTheFirstQuestionAfterTheMonthEnds)
{
    support::FixedClock clock(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59, 500)));
    support::setClock(&clock);
    CurrentMonth month;
    const struct {
        QDateTime at;
        const char* key;
    } steps[] = {
        {QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59, 500)), "2405"},
        {QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59, 999)), "2405"},
        {QDateTime(QDate(2024, 6, 1), QTime(0, 0)), "2406"},
        {QDateTime(QDate(2024, 6, 30), QTime(12, 0)), "2406"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59)), "2412"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)), "2501"},
        // A clock set back (by hand, or by the time service) is followed as well.
        {QDateTime(QDate(2024, 12, 31), QTime(23, 0)), "2412"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.toString(Qt::ISODateWithMs).toStdString());
        clock.set(step.at);
        EXPECT_EQ(month.key(), step.key);
    }
    support::setClock(nullptr);
}

} // namespace
