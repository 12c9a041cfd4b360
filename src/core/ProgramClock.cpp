#include "core/ProgramClock.h"

#include "platform/Clock.h"

namespace {
double& Current() {
    static double now = Clock::SystemNow();
    return now;
}
} // namespace

double Now() {
    return Current();
}

void SetNow(double dateTime) {
    Current() = dateTime;
}
