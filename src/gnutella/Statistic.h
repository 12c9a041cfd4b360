#pragma once
// One-minute traffic samples kept in the data tree, the last 1,500 of them.
#include "core/Data.h"

class TStatistic : public TData {
public:
    TStatistic();
    double Time = 0;
    double Download = 0;
    double Upload = 0;
    double MessagesIn = 0;
    double MessagesOut = 0;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

class TStatisticLst : public TData {
public:
    static constexpr int MaxSamples = 1500;
    TStatisticLst();

    void LoadChild(TextFile& f, uint8_t tag) override;
    void TakeSample(); // the "KeepStatistics" process
    // Samples since Monday 0:00 of the current week.
    int CountThisWeek() const;

private:
    void Prune(); // frees the oldest samples beyond MaxSamples
};
