#pragma once
#include <QString>

namespace Reloj {

// The month key ("yymm") of the current date for a run over many records,
// each of which must go to the files of the month it is handled in: the clock
// is read for the date once, and again only when the moment is outside the
// month it gave, so that a run crossing the end of a month (or a clock set
// back) changes files at the first record after it.
class CurrentMonth {
public:
    const QString& key();

private:
    QString key_;
    // The month's first moment and the next month's, milliseconds since the epoch.
    qint64 startsAt_ = 0;
    qint64 endsAt_ = 0;
};

} // namespace Reloj
