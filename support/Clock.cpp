#include "support/Clock.h"

namespace support {
namespace {
class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
const SystemClock systemClock;
const Clock* current = &systemClock;
} // namespace

const Clock& clock() { return *current; }
void setClock(const Clock* replacement) { current = replacement ? replacement : &systemClock; }

} // namespace support
