/*
 * Lets queued bytes out singly: dueInMs turns the time since the last send into a wait, and
 * sendDue writes one byte once that time is up.
 */
#include "tools/zksim/SimTrickle.h"
#include <sys/socket.h>
#include <QtGlobal>

namespace {
constexpr qint64 kByteEveryMs = 1000;
}

int SimTrickle::dueInMs(int atMost) const
{
    if (pending_.isEmpty())
        return atMost;
    if (!sinceLast_.isValid())
        return 0;
    // With 300 ms elapsed and atMost 500, the remaining 700 is cut to 500; an overdue byte gives
    // 0.
    return int(qBound<qint64>(0, kByteEveryMs - sinceLast_.elapsed(), qint64(atMost)));
}

bool SimTrickle::sendDue(int fd)
{
    if (pending_.isEmpty() || (sinceLast_.isValid() && sinceLast_.elapsed() < kByteEveryMs))
        return true;
    if (::send(fd, pending_.constData(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
        return false;
    pending_.remove(0, 1);
    sinceLast_.start();
    return true;
}

void SimTrickle::reset()
{
    pending_.clear();
    sinceLast_.invalidate();
}
