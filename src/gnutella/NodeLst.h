#pragma once
// The node cache: up to MaxNodes nodes in insertion order, and the statistics over the
// nine score criteria that every node's score is measured against.
#include "core/Address.h"
#include "core/ChildPositions.h"
#include "core/Data.h"

#include <array>
#include <unordered_map>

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

    // The first node in list order with the host's IPv4 address, whatever its port; none
    // when there is none. Hashed: every search result and download source asks.
    TNode* FindHost(const TAddressRecord& host) const;
    // The node at the position (from 0) in list order; none beyond the end.
    TNode* NodeAt(uint32_t position);
    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    void RecomputeStatistics();
    // The score of a node that passed IP validation, measured against these statistics.
    int ScoreOf(const TNode& node, double now) const;

    // A node's value of each criterion.
    static Values CriterionValues(const TNode& node);

private:
    void ResetStatistics();

    // The nodes by host; hostOf_ answers for a node whose own part is already gone when it
    // leaves. A node's host does not change while it is in the list.
    std::unordered_multimap<uint32_t, TNode*> byHost_;
    std::unordered_map<const TData*, uint32_t> hostOf_;
    ChildPositions positions_{*this};
};
