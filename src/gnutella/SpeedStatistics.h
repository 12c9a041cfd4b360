#pragma once
// A speed meter: 5-second buckets of bytes, for short-term and one-minute rates.
#include <array>

class tSpeedStatistics {
public:
    tSpeedStatistics();

    void Add(double bytes);
    double RecentRate(); // bytes per second, the last four complete buckets weighted
    double MinuteRate(); // bytes per second over the last twelve complete buckets

private:
    void Advance();
    // The bytes of a bucket; a bucket without data yet counts as none.
    double Bytes(int bucket) const;

    std::array<double, 41> Buckets; // [0] is being filled; -1 = no data yet
    double BucketStart;
};

// The four program-wide meters.
extern tSpeedStatistics DownloadMeter;
extern tSpeedStatistics UploadMeter;
extern tSpeedStatistics MessagesInMeter;
extern tSpeedStatistics MessagesOutMeter;
