/*
 * Keeps a process-wide stop flag and one hook; a wait loop calls keepWaiting, which runs the hook
 * and then reads the flag.
 */
#include "support/StopRequest.h"

#include <atomic>

namespace support {

namespace {
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

std::function<void()>& waitingHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void requestStop()
{
    requested.store(true, std::memory_order_relaxed);
}
bool stopRequested()
{
    return requested.load(std::memory_order_relaxed);
}
void clearStopRequest()
{
    requested.store(false, std::memory_order_relaxed);
}

void onWaiting(std::function<void()> hook)
{
    waitingHook() = std::move(hook);
}

bool keepWaiting()
{
    // The hook runs before the flag is read, so a stop it requests ends the wait in this same
    // call.
    if (const std::function<void()>& hook = waitingHook())
        hook();
    return !stopRequested();
}

} // namespace support
