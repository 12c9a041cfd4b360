#pragma once
// Ages of time stamps in whole milliseconds, so that a limit of so many seconds holds
// exactly on the boundary despite the rounding of date-times.
#include "core/ProgramClock.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdint>

inline int64_t MillisecondsSince(double dateTime) {
    return std::llround((Now() - dateTime) * Clock::MillisecondsPerDay);
}
