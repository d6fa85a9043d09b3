/*
 * Raises the soft limit in the parent and publishes the earlier limits through an atomic flag,
 * which a forked child checks before setting them back.
 */
#include "Support/DescriptorLimit.h"

#include <atomic>
#include <sys/resource.h>

namespace DescriptorLimit {

namespace {

std::atomic<bool> raised { false };
rlimit original {};

} // namespace

void raise()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlimit before = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Written before the flag is released, so whoever sees the flag also sees these limits.
    original = before;
    raised.store(true, std::memory_order_release);
}

void restoreInChild()
{
    if (raised.load(std::memory_order_acquire))
        ::setrlimit(RLIMIT_NOFILE, &original);
}

} // namespace DescriptorLimit
