#include "platform/Clock.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace {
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
    // Straight from the system: the scheduler asks once per process run.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
