/*
 * Fixes the last day a stamp may bear: 28 December 2024 gives 20250104.
 */
#include "clocks/RecordCheck.h"

namespace Reloj {

RecordCheck::RecordCheck(const QDate& today)
{
    constexpr int kDaysAhead = 7;
    const QDate latest = today.addDays(kDaysAhead);
    latestDay_ = dayNumber(latest.year(), latest.month(), latest.day());
}

} // namespace Reloj
