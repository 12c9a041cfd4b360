#pragma once
// A speed meter: 5-second buckets of bytes, for short-term and one-minute rates.
#include "core/ProgramClock.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <cstddef>

class tSpeedStatistics {
public:
    tSpeedStatistics();

    // Most additions fall into the bucket being filled: every sent descriptor adds.
    void Add(double bytes) {
        if (Now() >= BucketStart + BucketLength) Advance();
        Buckets[0] = Bytes(0) + bytes;
    }
    double RecentRate(); // bytes per second, the last four complete buckets weighted
    double MinuteRate(); // bytes per second over the last twelve complete buckets

private:
    void Advance();
    // The bytes of a bucket; a bucket without data yet counts as none.
    double Bytes(int bucket) const { return std::max(Buckets[std::size_t(bucket)], 0.0); }
    static constexpr double BucketLength = 5 * Clock::OneSecond;

    std::array<double, 41> Buckets; // [0] is being filled; -1 = no data yet
    double BucketStart;
};

// The four program-wide meters.
extern tSpeedStatistics DownloadMeter;
extern tSpeedStatistics UploadMeter;
extern tSpeedStatistics MessagesInMeter;
extern tSpeedStatistics MessagesOutMeter;
