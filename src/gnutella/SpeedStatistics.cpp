#include "gnutella/SpeedStatistics.h"

#include "core/ProgramClock.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double NoData = -1;
} // namespace

tSpeedStatistics DownloadMeter;
tSpeedStatistics UploadMeter;
tSpeedStatistics MessagesInMeter;
tSpeedStatistics MessagesOutMeter;

tSpeedStatistics::tSpeedStatistics() {
    const Clock::Parts now = Clock::Decode(Now());
    BucketStart = Clock::Encode(now.year, now.month, now.day, now.hour, now.minute);
    Buckets.fill(NoData);
}

void tSpeedStatistics::Advance() {
    const double now = Now();
    // After a long pause every bucket would be shifted out: skip the whole steps at once
    // so that the loop below runs only a few times.
    if (now - BucketStart >= double(Buckets.size()) * BucketLength) {
        BucketStart += (std::floor((now - BucketStart) / BucketLength) - 1) * BucketLength;
        Buckets.fill(0);
    }
    while (BucketStart + BucketLength <= now) {
        std::move_backward(Buckets.begin(), Buckets.end() - 1, Buckets.end());
        Buckets[0] = 0;
        BucketStart += BucketLength;
    }
}

double tSpeedStatistics::RecentRate() {
    Advance();
    const double weighted = Bytes(1) * 8 + Bytes(2) * 4 + Bytes(3) * 2 + Bytes(4);
    return std::round(weighted / 5 / 15);
}

double tSpeedStatistics::MinuteRate() {
    Advance();
    double sum = 0;
    for (int bucket = 1; bucket <= 12; ++bucket)
        sum += Bytes(bucket) / 5;
    return std::round(sum / 12);
}
