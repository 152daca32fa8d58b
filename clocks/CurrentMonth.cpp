#include "clocks/CurrentMonth.h"

#include <QDateTime>

#include "clocks/JournalIndex.h"
#include "clocks/PunchFiles.h"
#include "support/Clock.h"

namespace Reloj {

const QString& CurrentMonth::key()
{
    const support::Clock& clock = support::clock();
    if (const qint64 now = clock.msecsSinceEpoch(); !key_.isEmpty() && now >= startsAt_ && now < endsAt_)
        return key_;
    const QDate today = clock.now().date();
    const QDate first(today.year(), today.month(), 1);
    key_ = claveMes(today);
    // Every journal is a month's file: once the month has changed, the
    // indices held are all of past months' journals, which no run asks again.
    static QString lastKey;
    if (!lastKey.isEmpty() && lastKey != key_)
        journal::olvida();
    lastKey = key_;
    startsAt_ = QDateTime(first, QTime(0, 0)).toMSecsSinceEpoch();
    endsAt_ = QDateTime(first.addMonths(1), QTime(0, 0)).toMSecsSinceEpoch();
    return key_;
}

} // namespace Reloj
