/*
 * Reads the process limit afresh on each call, so a changed limit counts at once.
 */
#include "platform/Descriptors.h"

#include <climits>
#include <sys/resource.h>

namespace {
int SoftLimit() {
    rlimit limit{};
    // An unknown, unlimited or oversized limit becomes INT_MAX, which keeps the cast below in
    // range.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(INT_MAX))
        return INT_MAX;
    return int(limit.rlim_cur);
}
} // namespace

int RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return SoftLimit();
}

bool InDescriptorReserve(int descriptor) {
    // With a limit of 1024 the reserve begins at 1024 - 64 = 960.
    return descriptor >= SoftLimit() - DescriptorReserve;
}
