/*
 * Keeps the list of remembered nodes, finds them by host or position, and rates them against each
 * other. AddChild and RemoveChild keep the host index and the position index in step with the
 * list, so nodes must enter and leave through them. RecomputeStatistics gathers the average and
 * bounds of each criterion, and ScoreOf measures a node against the figures of the last such run.
 */
#include "gnutella/NodeLst.h"

#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/Node.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {
constexpr uint8_t NodeLstTag = 3;
constexpr double Extreme = 2000000000.0;
// Starting bounds beyond any expected value, so the first counted node replaces both.
constexpr double NoMinimum = 9e18;
constexpr double NoMaximum = -9e18;
// In the order of CriterionValues; BytesDownloaded weighs most, 9 of 36. WeightSum must change
// along with these.
constexpr TNodeLst::Values Weights = {1, 1, 2, 3, 6, 9, 6, 5, 3};
constexpr double WeightSum = 36;
constexpr int MaxScore = 99999;

// A value against the average a and the bounds lo, hi of its criterion, from -Extreme to
// +Extreme. Values within a thirtieth of the spread from either end count as extreme.
double Mapped(double v, double a, double lo, double hi) {
    // With lo 0, a 150 and hi 300 the ends lie at 5 and 295, and 222.5, halfway from 150 to 295,
    // maps to half of Extreme. If lo, hi and a are equal, both ends coincide and one of the next
    // two tests returns, so nothing is divided by zero.
    const double lower = (29 * lo + a) / 30;
    const double upper = (29 * hi + a) / 30;
    if (v <= lower) return -Extreme;
    if (v >= upper) return Extreme;
    if (std::fabs(v - a) < 0.000001) return 0;
    if (v > a) return (v - a) * Extreme / (upper - a);
    return -Extreme * (a - v) / (a - lower);
}

uint32_t HostKey(const TAddressRecord& address) {
    return uint32_t(address.Octet(1)) << 24 | uint32_t(address.Octet(2)) << 16 |
           uint32_t(address.Octet(3)) << 8 | address.Octet(4);
}

bool CountsForStatistics(const TNode& node, double now) {
    return now - node.FirstSeen > 1 && node.HoursConnected > 1.0 / 60;
}
} // namespace

TNodeLst::TNodeLst() {
    Persistent = true;
    Tag = NodeLstTag;
    ResetStatistics();
}

TNode* TNodeLst::FindHost(const TAddressRecord& host) const {
    auto [at, end] = byHost_.equal_range(HostKey(host));
    if (at == end) return nullptr;
    if (std::next(at) == end) return at->second;
    // The same host twice (an old data file): the list order decides.
    for (TData* child = FirstChild; child; child = child->Next)
        if (SameHost(static_cast<TNode*>(child)->Address, host)) return static_cast<TNode*>(child);
    return nullptr;
}

void TNodeLst::AddChild(TData* child) {
    const uint64_t before = ListVersion();
    TData::AddChild(child);
    positions_.Added(child, before);
    // Indexed only if the base class really made it a child of this list.
    if (auto* node = dynamic_cast<TNode*>(child); node && child->Parent == this) {
        const uint32_t key = HostKey(node->Address);
        byHost_.emplace(key, node);
        // The key is remembered because Address is a public field: after a change, RemoveChild
        // could not find the entry by the new address.
        hostOf_[node] = key;
    }
}

void TNodeLst::RemoveChild(TData* child) {
    // Done while the child is still linked, since the test reads its Parent. Only this child's own
    // entry goes; another node of the same host keeps its own.
    if (child && child->Parent == this) {
        if (const auto found = hostOf_.find(child); found != hostOf_.end()) {
            auto [at, end] = byHost_.equal_range(found->second);
            for (; at != end; ++at)
                if (at->second == child) {
                    byHost_.erase(at);
                    break;
                }
            hostOf_.erase(found);
        }
    }
    const uint64_t before = ListVersion();
    TData::RemoveChild(child);
    positions_.Removed(child, before);
}

TNode* TNodeLst::NodeAt(uint32_t position) {
    return static_cast<TNode*>(positions_.At(position));
}

void TNodeLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TNode>(f);
}

void TNodeLst::ResetStatistics() {
    Averages.fill(0);
    Minima.fill(NoMinimum);
    Maxima.fill(NoMaximum);
}

TNodeLst::Values TNodeLst::CriterionValues(const TNode& node) {
    // Results per connected minute, rounded: 100 results in half an hour give 3. A node that was
    // never connected gets 0 instead of a division by zero.
    const double perMinute =
        node.HoursConnected == 0
            ? 0
            : double(std::llround(node.ResultsDelivered / (node.HoursConnected * 60)));
    return {node.FirstSeen,
            node.LastSeen,
            double(node.SuccessCount),
            node.LastConnected,
            node.HoursConnected,
            node.BytesDownloaded,
            double(node.SourceSightings),
            double(node.ResultsDelivered),
            perMinute};
}

// The scores that make up AverageScore are taken against the completed statistics of this
// walk (a second pass), so AverageScore is on the same scale as every score asked for
// afterwards; statistics half-way through the walk would rate the first nodes against a
// handful of others.
void TNodeLst::RecomputeStatistics() {
    const double now = Now();
    ResetStatistics();
    Values sums{};
    int count = 0;
    for (TData* child = FirstChild; child; child = child->Next) {
        const auto& node = *static_cast<const TNode*>(child);
        if (!CountsForStatistics(node, now)) continue;
        const Values values = CriterionValues(node);
        for (int k = 0; k < CriterionCount; ++k) {
            sums[k] += values[k];
            Minima[k] = std::min(Minima[k], values[k]);
            Maxima[k] = std::max(Maxima[k], values[k]);
        }
        ++count;
    }
    // With nothing to count, the bounds stay at their starting values and AverageScore is left as
    // it was.
    if (count == 0) return;
    for (int k = 0; k < CriterionCount; ++k)
        Averages[k] = sums[k] / count;

    double scoreSum = 0;
    for (TData* child = FirstChild; child; child = child->Next) {
        auto& node = *static_cast<TNode*>(child);
        if (!CountsForStatistics(node, now)) continue;
        // A node that is not valid adds nothing to the sum but still counts in the divisor.
        if (DPTNode.IsValid(node)) scoreSum += ScoreOf(node, now);
    }
    AverageScore = int32_t(std::llround(scoreSum / count));
}

int TNodeLst::ScoreOf(const TNode& node, double now) const {
    const Values values = CriterionValues(node);
    double sum = 0;
    for (int k = 0; k < CriterionCount; ++k) {
        double mapped = Mapped(values[k], Averages[k], Minima[k], Maxima[k]);
        if (k == FirstSeen) mapped = -mapped; // an older node scores higher
        sum += Weights[k] * mapped;
    }
    // The weighted mean lies within 2000000000 either way, so this gives 0 to 100000, with 50000
    // for a node that is average in everything.
    double s = sum / WeightSum / 40000 + 50000;

    // The cuts multiply: a node with LastConnected and HoursConnected both 0 keeps 0.8 * 0.8 * 0.7
    // = 0.448 of its score. The upload bonuses do too, up to 1.2 * 1.2 * 1.2 = 1.728.
    const double sinceConnected = now - node.LastConnected;
    if (node.HoursConnected == 0) s *= 0.8;
    if (sinceConnected > 10) {
        s *= 0.8;
        if (sinceConnected > 20) s *= 0.7;
    }
    if (node.SuccessCount < -100) {
        s *= 0.9;
        if (node.SuccessCount < -200) {
            s *= 0.9;
            if (node.SuccessCount < -500) s *= 0.7;
        }
    }
    if (node.BytesUploaded > 1024) {
        s *= 1.2;
        if (node.BytesUploaded > 1048576) {
            s *= 1.2;
            if (node.BytesUploaded > 52428800) s *= 1.2;
        }
    }
    if (node.BadBlockCount == 0 && node.BytesDownloaded > 10485760) s *= 1.1;
    if (sinceConnected < 1) s *= 1.2;
    // Past either limit the node scores 0, whatever the steps above gave.
    if (node.HoursConnected > 1800 || node.ResultsDelivered > 1000000) return 0;
    if (!std::isfinite(s)) return 0; // only a damaged data file gets here
    // The bonuses can lift s above 100000, hence the cap.
    return int(std::min<long long>(std::llround(s), MaxScore));
}
