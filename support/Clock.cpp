/*
 * Keeps the process-wide clock behind one pointer, which starts at the system clock and can be
 * swapped.
 */
#include "support/Clock.h"

namespace support {
namespace {
class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 msecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
const SystemClock systemClock;
const Clock* current = &systemClock;
} // namespace

const Clock& clock()
{
    return *current;
}
void setClock(const Clock* replacement)
{
    // Only the address is kept, so a replacement must stay alive until another call swaps it out.
    current = replacement ? replacement : &systemClock;
}

} // namespace support
