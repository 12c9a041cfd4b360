#pragma once
// Date-times are days since 1899-12-30 in local time, as in the data file.
#include <cstdint>

namespace Clock {
constexpr double MillisecondsPerDay = 86400000.0;
constexpr double OneSecond = 1.0 / 86400.0;
constexpr double OneMinute = 1.0 / 1440.0;

// The system clock as a date-time.
double SystemNow();
// Milliseconds of a steady clock, for measuring durations.
int64_t SteadyMilliseconds();

// Conversions between date-times and the broken-down local time.
struct Parts {
    int year, month, day, hour, minute, second, millisecond;
    int dayOfWeek; // 1 = Monday .. 7 = Sunday
};
Parts Decode(double dateTime);
double Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int millisecond = 0);
} // namespace Clock
