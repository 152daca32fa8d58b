/*
 * Counts the living InsideDriver objects of all threads together, so nested ones add up and
 * insideDriver() stays true until the last is destroyed.
 */
#include "database/InsideDriver.h"

#include <atomic>

namespace BD {

namespace {
std::atomic<int> depth{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
} // namespace

bool insideDriver()
{
    return depth.load(std::memory_order_relaxed) > 0;
}

InsideDriver::InsideDriver()
{
    depth.fetch_add(1, std::memory_order_relaxed);
}

InsideDriver::~InsideDriver()
{
    depth.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace BD
