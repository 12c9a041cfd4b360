#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>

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
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    return Encode(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

int64_t SteadyMilliseconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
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
