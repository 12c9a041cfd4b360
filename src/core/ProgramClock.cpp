/*
 * Returns the time last set, or the system time while none is set.
 */
#include "core/ProgramClock.h"

#include "platform/Clock.h"

#include <optional>

namespace {
std::optional<double> CurrentTime;
}

double Now() {
    return CurrentTime ? *CurrentTime : Clock::SystemNow();
}

void SetNow(double dateTime) {
    CurrentTime = dateTime;
}
