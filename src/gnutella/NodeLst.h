#pragma once
// The node cache: up to MaxNodes nodes in insertion order, and the statistics over the
// nine score criteria that every node's score is measured against.
#include "core/Data.h"

#include <array>

class TNode;

class TNodeLst : public TData {
public:
    static constexpr int MaxNodes = 6000;

    enum Criterion {
        FirstSeen,
        LastSeen,
        SuccessCount,
        LastConnected,
        HoursConnected,
        BytesDownloaded,
        SourceSightings,
        ResultsDelivered,
        ResultsPerMinute,
        CriterionCount
    };
    using Values = std::array<double, CriterionCount>;

    TNodeLst();

    // Not saved: rebuilt by RecomputeStatistics.
    int32_t AverageScore = 0;
    Values Averages{};
    Values Minima{};
    Values Maxima{};

    void LoadChild(TextFile& f, uint8_t tag) override;

    void RecomputeStatistics();
    // The score of a node that passed IP validation, measured against these statistics.
    int ScoreOf(const TNode& node, double now) const;

    // A node's value of each criterion.
    static Values CriterionValues(const TNode& node);

private:
    void ResetStatistics();
};
