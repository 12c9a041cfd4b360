#include "platform/Clock.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {
int64_t SystemNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

#if defined(__x86_64__)
// The monotonic clock read through the processor's time-stamp counter, which costs less than
// a system clock read: the counter's rate is learnt from the system clock, and every
// AnchorPeriodNs the reading starts again from the system clock, so that it strays from it
// by no more than a rounding.
class CounterClock {
public:
    // Where the system clock itself runs on the counter, the counter is steady and in step
    // across processors.
    static bool Usable() {
        std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
        std::string name;
        return source >> name && name == "tsc";
    }

    int64_t Milliseconds() {
        const uint64_t ticks = __rdtsc();
        if (ticks - anchorTicks_ >= anchorSpan_) Anchor(ticks);
        // Between anchors the reading moves on by one at each millisecond's worth of ticks:
        // a comparison per read in place of a conversion.
        while (ticks >= nextMsTicks_) {
            ++ms_;
            nextMsTicks_ += ticksPerMs_;
        }
        return ms_;
    }

private:
    static constexpr int64_t AnchorPeriodNs = 50000000;
    // The rate is learnt over at least this long; until then every read asks the system.
    static constexpr int64_t LearningNs = 10000000;

    void Anchor(uint64_t ticks) {
        const int64_t ns = SystemNanoseconds();
        if (firstNs_ == 0) {
            firstNs_ = ns;
            firstTicks_ = ticks;
        }
        anchorTicks_ = ticks;
        // A new anchor may lie a rounding behind what the old rate gave: the reading waits.
        ms_ = std::max(ms_, ns / 1000000);
        if (ns - firstNs_ < LearningNs || ticks <= firstTicks_) {
            anchorSpan_ = 0;
            nextMsTicks_ = UINT64_MAX;
            return;
        }
        const double nsPerTick = double(ns - firstNs_) / double(ticks - firstTicks_);
        anchorSpan_ = uint64_t(double(AnchorPeriodNs) / nsPerTick);
        ticksPerMs_ = std::max<uint64_t>(1, uint64_t(1000000.0 / nsPerTick));
        nextMsTicks_ = ticks + uint64_t(double((ms_ + 1) * 1000000 - ns) / nsPerTick);
    }

    uint64_t firstTicks_ = 0, anchorTicks_ = 0, anchorSpan_ = 0;
    uint64_t nextMsTicks_ = UINT64_MAX, ticksPerMs_ = 1;
    int64_t firstNs_ = 0, ms_ = 0;
};
#endif

// 1899-12-30, constant-initialised so that clock calls made during static
// initialisation of other units already see it.
constexpr QDate Epoch = QDate::fromJulianDay(2415019);
} // namespace

namespace Clock {

double Encode(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const double days = double(Epoch.daysTo(QDate(year, month, day)));
    return days + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) /
                      MillisecondsPerDay;
}

double SystemNow() {
    // From the C library: QDateTime reads the time zone again on every call, and the clock
    // process asks many times a second.
    timespec now{};
    std::tm local{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local)) return 0;
    return Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, std::min(local.tm_sec, 59), int(now.tv_nsec / 1000000));
}

int64_t SteadyMilliseconds() {
    // The scheduler asks once per process run, a million times a second in a flood.
#if defined(__x86_64__)
    static const bool counter = CounterClock::Usable();
    if (counter) {
        thread_local CounterClock clock;
        return clock.Milliseconds();
    }
#endif
    return SystemNanoseconds() / 1000000;
}

Parts Decode(double dateTime) {
    double whole = std::floor(dateTime);
    int64_t ms = std::llround((dateTime - whole) * MillisecondsPerDay);
    if (ms >= int64_t(MillisecondsPerDay)) {
        whole += 1;
        ms -= int64_t(MillisecondsPerDay);
    }
    const QDate d = Epoch.addDays(int64_t(whole));
    Parts p{};
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.dayOfWeek = d.dayOfWeek();
    p.hour = int(ms / 3600000);
    p.minute = int(ms / 60000 % 60);
    p.second = int(ms / 1000 % 60);
    p.millisecond = int(ms % 1000);
    return p;
}

} // namespace Clock
