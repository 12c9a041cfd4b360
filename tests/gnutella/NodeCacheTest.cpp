// The node cache: additions, reports, scores, statistics, eviction, picks, the dial
// interval and the data file record.
#include "CacheFixture.h"

#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/Node.h"
#include "gnutella/NodeManager.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr double Second = Clock::OneSecond;
constexpr double Minute = Clock::OneMinute;
constexpr double Hour = 60 * Minute;
// Clock values count days with the time of day as the fraction: T0 - 30 is thirty days earlier and
// T0 - 0.5 twelve hours.
const double T0 = Clock::Encode(2026, 3, 2, 12);

// Distinct valid addresses for i below 15,625,000.
std::string AddressOf(int i) {
    // The last part runs from 1 to 250 and so avoids 0 and 255. For i = 6000 the parts are 0, 6000
    // / 250 = 24 and 0 + 1, which gives 10.0.24.1.
    return "10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
           std::to_string(i % 250 + 1);
}

// A node put straight into the list, as if it had been known for a while.
TNode* PutNode(TNodeLst& list, const std::string& address, double hours = 5) {
    // Bypasses SeeNode, so there is no address check, no search for a duplicate and no eviction;
    // tests use this to fill the cache exactly or to hold one address twice. The list owns the
    // node afterwards.
    auto* node = new TNode;
    node->Address = ParseAddress(address, 6346);
    node->FirstSeen = T0 - 30;
    node->LastSeen = T0 - 2;
    node->LastConnected = T0 - 5;
    node->HoursConnected = hours;
    list.AddChild(node);
    return node;
}

class NodeCache : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock and seed make times exact and the random picks the same on each run.
        SetNow(T0);
        Random::Seed(7);
    }
    CacheBranches branches;
};

TEST_F(NodeCache, SeeNodeAddsOnlyAcceptableAddressesWithHighPorts) {
    const struct {
        const char* address;
        int port;
        bool added;
    } cases[] = {
        {"10.0.0.1", 80, false},          {"10.0.0.2", 1023, false},
        {"10.0.0.3", 1024, true},         {"010.000.000.004", 6346, true},
        {"10.0.0.5", 65536, false},       {"255.255.255.255", 6346, false},
        {"0.0.0.0", 6346, false},         {"1.2.3.4.5", 6346, false},
        {"999.999.999.999", 6346, false}, // well formed, but no IPv4 address
    };
    for (const auto& c : cases) {
        const int before = branches.nodes.ChildCount;
        TNode* node = DPTNode.SeeNode(c.address, c.port);
        EXPECT_EQ(node != nullptr, c.added) << c.address << ":" << c.port;
        EXPECT_EQ(branches.nodes.ChildCount, before + (c.added ? 1 : 0)) << c.address;
        // A refused address returns null and has no fields to check.
        if (!node) continue;
        EXPECT_EQ(FormatAddressPadded(node->Address), PadAddress(c.address));
        EXPECT_EQ(node->Address.Port(), c.port);
        EXPECT_EQ(node->FirstSeen, T0);
        EXPECT_EQ(node->LastSeen, T0);
        // A new node counts as last connected a hundred days ago, which puts it under the score
        // penalties for long absence until it really connects.
        EXPECT_EQ(node->LastConnected, T0 - 100);
        EXPECT_EQ(node->SuccessCount, 0);
        EXPECT_EQ(node->HoursConnected, 0);
        EXPECT_EQ(node->SourceSightings, 0u);
    }
}

TEST_F(NodeCache, KnownIpIsFoundAndRefreshedUnderAnyPort) {
    TNode* node = DPTNode.SeeNode("10.0.0.1", 6346);
    ASSERT_NE(node, nullptr);
    SetNow(T0 + Hour);
    // Nodes are matched by IP alone. The sighting under port 7000 refreshes LastSeen but must
    // neither add a second node nor replace the known port.
    EXPECT_EQ(DPTNode.SeeNode("010.000.000.001", 7000), node);
    EXPECT_EQ(node->LastSeen, T0 + Hour);
    EXPECT_EQ(node->Address.Port(), 6346);
    EXPECT_EQ(branches.nodes.ChildCount, 1);
    EXPECT_EQ(DPTNode.FindNode("10.0.0.1"), node);
    EXPECT_EQ(DPTNode.FindNode("010.000.000.002"), nullptr);
    EXPECT_EQ(DPTNode.FindNode("266.0.0.1"), nullptr) << "parts above 255 match nothing";
}

TEST_F(NodeCache, LookupsFollowTheListAsNodesComeAndGo) {
    TNode* first = PutNode(branches.nodes, "10.0.0.1");
    TNode* twin = PutNode(branches.nodes, "10.0.0.1"); // as an old data file may hold
    TNode* other = PutNode(branches.nodes, "10.0.1.0");
    EXPECT_EQ(DPTNode.FindNode("10.0.0.1"), first) << "the first in list order";
    // Deleting a node also takes it out of the list and the lookup, so the next node with the same
    // address becomes the match.
    delete first;
    EXPECT_EQ(DPTNode.FindNode("10.0.0.1"), twin);
    TNodeLst moved;
    // Adding a node to another list removes it from its old one, and the lookup must follow
    // although the node still exists.
    moved.AddChild(twin);
    EXPECT_EQ(DPTNode.FindNode("10.0.0.1"), nullptr) << "a node that left is not found";
    EXPECT_EQ(DPTNode.FindNode("10.0.1.0"), other);
}

TEST_F(NodeCache, ConnectedPeriods) {
    // A period is useful when it was long enough, brought results and left a good rating; each of
    // the other rows lacks one of these. The limit for the length lies somewhere above 10 seconds
    // and at most at 30 minutes.
    const struct {
        double duration;
        int results;
        bool goodRating;
        bool useful;
    } cases[] = {
        {5 * Second, 20, true, false},   {10 * Second, 20, true, false},
        {30 * Minute, 20, true, true},   {30 * Minute, 0, true, false},
        {30 * Minute, 20, false, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own cache, so changes of one row do not add up with the next.
        CacheBranches local;
        TNode* node = PutNode(local.nodes, "10.0.0.1");
        SetNow(T0 + Hour);
        NodeManager.ReportConnectedPeriod("010.000.000.001", c.results, c.goodRating, c.duration);
        const double seconds = c.duration / Second;
        if (c.useful) {
            EXPECT_EQ(node->SuccessCount, 0) << seconds;
            // Thirty minutes add half an hour to the five the node starts with. A useful period
            // leaves SuccessCount alone, while a useless one takes two off it and changes neither
            // hours nor times.
            EXPECT_NEAR(node->HoursConnected, 5.5, 1e-9) << seconds;
            EXPECT_EQ(node->LastConnected, T0 + Hour);
            EXPECT_EQ(node->LastSeen, T0 + Hour);
            EXPECT_EQ(node->ResultsDelivered, 20u);
        } else {
            EXPECT_EQ(node->SuccessCount, -2) << seconds << " " << c.results;
            EXPECT_EQ(node->HoursConnected, 5) << seconds;
            EXPECT_EQ(node->LastConnected, T0 - 5);
            EXPECT_EQ(node->ResultsDelivered, 0u);
        }
    }
}

TEST_F(NodeCache, ConnectDownloadAndUploadReports) {
    TNode* node = PutNode(branches.nodes, "10.0.0.1");
    NodeManager.ReportConnectResult(true, "010.000.000.001");
    NodeManager.ReportConnectResult(true, "010.000.000.001");
    NodeManager.ReportConnectResult(false, "010.000.000.001");
    // Each success adds one and each failure takes one off: 1 + 1 - 1.
    EXPECT_EQ(node->SuccessCount, 1);

    NodeManager.ReportUploadTo("010.000.000.001", 1000);
    NodeManager.ReportUploadTo("010.000.000.099", 1000);
    EXPECT_EQ(node->BytesUploaded, 1000);
    NodeManager.ReportConnectResult(true, "010.000.000.099");
    EXPECT_EQ(branches.nodes.ChildCount, 1) << "reports of unknown nodes add nothing";

    // A download adds its source and counts as a success.
    NodeManager.ReportDownloadFrom("010.000.000.002", 6348, 4096);
    TNode* source = DPTNode.FindNode("010.000.000.002");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Address.Port(), 6348);
    EXPECT_EQ(source->BytesDownloaded, 4096);
    EXPECT_EQ(source->SuccessCount, 1);
    // The second report finds the node that the first one added, so the bytes sum up to 4096 +
    // 1024 = 5120 and the successes to 2.
    NodeManager.ReportDownloadFrom("010.000.000.002", 6348, 1024);
    EXPECT_EQ(source->BytesDownloaded, 5120);
    EXPECT_EQ(source->SuccessCount, 2);
}

TEST_F(NodeCache, SightingsCountForKnownNodesAndAddOneUnknownInFifty) {
    TNode* node = PutNode(branches.nodes, "10.0.0.1");
    DPTNode.ReportSourceSighting("010.000.000.001", 6346);
    EXPECT_EQ(node->SourceSightings, 1u);

    // One in fifty of 2000 gives about 40 additions with a standard deviation near 6, so the
    // limits 15 and 70 leave about four deviations on each side. The known node is AddressOf(0),
    // and the offset keeps the unknown addresses clear of it.
    constexpr int Unknown = 2000;
    for (int i = 1; i <= Unknown; ++i)
        DPTNode.ReportSourceSighting(PadAddress(AddressOf(i + 1000)), 6346);
    const int added = branches.nodes.ChildCount - 1;
    EXPECT_GT(added, 15);
    EXPECT_LT(added, 70);
    for (TData* child = branches.nodes.FirstChild->Next; child; child = child->Next)
        EXPECT_EQ(static_cast<TNode*>(child)->SourceSightings, 1u);
}

TEST_F(NodeCache, FiveBadBlocksWithinAWeekBlockTheAddress) {
    PutNode(branches.nodes, "10.0.0.1");
    TNode* slow = PutNode(branches.nodes, "10.0.0.2");
    // The count goes 4, then 3 after the good block, then 4 again, which is still under the limit.
    // The next bad block makes it 5 and blocks the address.
    for (int i = 0; i < 4; ++i)
        DPTNode.ReportBadBlock("010.000.000.001");
    DPTNode.ReportGoodBlock("010.000.000.001");
    DPTNode.ReportBadBlock("010.000.000.001");
    EXPECT_FALSE(branches.blocked.IsBlocked("010.000.000.001")) << "a good block took one off";
    DPTNode.ReportBadBlock("010.000.000.001");
    EXPECT_TRUE(branches.blocked.IsBlocked("010.000.000.001"));

    // A mark more than 7 days after the previous one starts counting again.
    for (int i = 0; i < 4; ++i)
        DPTNode.ReportBadBlock("010.000.000.002");
    // Seven and a half days on, the four old marks no longer count: the new one gives 1 instead of
    // a fifth mark that would block.
    SetNow(T0 + 7.5);
    DPTNode.ReportBadBlock("010.000.000.002");
    EXPECT_EQ(slow->BadBlockCount, 1);
    EXPECT_FALSE(branches.blocked.IsBlocked("010.000.000.002"));
    // Two good blocks against a single mark show that the count stops at 0.
    DPTNode.ReportGoodBlock("010.000.000.002");
    DPTNode.ReportGoodBlock("010.000.000.002");
    EXPECT_EQ(slow->BadBlockCount, 0);
}

// Scores against statistics set by hand. With "wide" statistics every criterion of the base
// node sits at its average far from both bounds, so the weighted part is 50,000 and small
// changes of a value move it by less than a point: the adjustments show alone.
class Score : public NodeCache {
protected:
    static std::unique_ptr<TNode> BaseNode() {
        auto node = std::make_unique<TNode>();
        node->Address = ParseAddress("10.0.0.1", 6346);
        node->FirstSeen = T0 - 30;
        node->LastSeen = T0 - 2;
        node->LastConnected = T0 - 5;
        node->HoursConnected = 5;
        return node;
    }
    void WideStatistics() {
        // Set directly, so a test must not call RecomputeStatistics afterwards, as that would
        // overwrite these values.
        branches.nodes.Averages = TNodeLst::CriterionValues(*BaseNode());
        branches.nodes.Minima.fill(-1e12);
        branches.nodes.Maxima.fill(1e12);
    }
};

TEST_F(Score, Adjustments) {
    // Factors build up from step to step. Success -501 passes three limits: 50,000 x 0.9 x 0.9 x
    // 0.7 = 28,350. Uploads above 50 MB earn 1.2 three times, 86,400, and a recent connection
    // would raise that to 103,680, so the cap of 99,999 applies. More than 1800 hours or a million
    // results give 0 whatever else speaks for the node. A bad block cancels the download bonus.
    const struct {
        const char* name;
        std::function<void(TNode&)> change;
        int score;
    } cases[] = {
        {"base", [](TNode&) {}, 50000},
        {"never connected", [](TNode& n) { n.HoursConnected = 0; }, 40000},
        {"connected 11 days ago", [](TNode& n) { n.LastConnected = T0 - 11; }, 40000},
        {"connected 21 days ago", [](TNode& n) { n.LastConnected = T0 - 21; }, 28000},
        {"connected 12 hours ago", [](TNode& n) { n.LastConnected = T0 - 0.5; }, 60000},
        {"success -100", [](TNode& n) { n.SuccessCount = -100; }, 50000},
        {"success -101", [](TNode& n) { n.SuccessCount = -101; }, 45000},
        {"success -201", [](TNode& n) { n.SuccessCount = -201; }, 40500},
        {"success -501", [](TNode& n) { n.SuccessCount = -501; }, 28350},
        {"uploaded 1024", [](TNode& n) { n.BytesUploaded = 1024; }, 50000},
        {"uploaded 1025", [](TNode& n) { n.BytesUploaded = 1025; }, 60000},
        {"uploaded 1 MB + 1", [](TNode& n) { n.BytesUploaded = 1048577; }, 72000},
        {"uploaded 50 MB + 1", [](TNode& n) { n.BytesUploaded = 52428801; }, 86400},
        {"downloaded 10 MB + 1", [](TNode& n) { n.BytesDownloaded = 10485761; }, 55000},
        {"downloaded 10 MB + 1, a bad block",
         [](TNode& n) {
             n.BytesDownloaded = 10485761;
             n.BadBlockCount = 1;
         },
         50000},
        {"hours 1800", [](TNode& n) { n.HoursConnected = 1800; }, 50000},
        {"hours above 1800", [](TNode& n) { n.HoursConnected = 1800.5; }, 0},
        {"hours above 1800, recently connected and uploaded",
         [](TNode& n) {
             n.HoursConnected = 1800.5;
             n.LastConnected = T0 - 0.5;
             n.BytesUploaded = 52428801;
         },
         0},
        {"a million results and one", [](TNode& n) { n.ResultsDelivered = 1000001; }, 0},
        {"factors multiply",
         [](TNode& n) {
             n.HoursConnected = 0;
             n.SuccessCount = -501;
         },
         22680},
        {"capped",
         [](TNode& n) {
             n.BytesUploaded = 52428801;
             n.LastConnected = T0 - 0.5;
         },
         99999},
    };
    WideStatistics();
    for (const auto& c : cases) {
        auto node = BaseNode();
        c.change(*node);
        EXPECT_EQ(DPTNode.ComputeScore(*node), c.score) << c.name;
    }
}

// The score starts at 50,000 and each criterion moves it by at most 50,000 x weight / 36: 12,500
// for weight 9, 2,778 for weight 2 and 1,389 for weight 1. Between average and bound the move is
// linear. Downloaded 155 lies half-way from 300 down to 10, so it costs 6,250 and leaves 43,750.
// FirstSeen T0 - 59.5 is already beyond its lower bound of T0 - 59 and gets the full 1,389.
TEST_F(Score, CriterionMapping) {
    // One criterion gets its own bounds; lower = (29 lo + a) / 30, upper = (29 hi + a) / 30.
    const struct {
        TNodeLst::Criterion criterion;
        double lo, average, hi, value;
        int score;
    } cases[] = {
        // BytesDownloaded, weight 9: lower 10, upper 2910; extremes move 12,500.
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 9, 37500},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 10, 37500},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 155, 43750},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 300, 50000},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 1605, 56250},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 2910, 62500},
        {TNodeLst::BytesDownloaded, 0, 300, 3000, 5000, 62500},
        // One counted node: both bounds equal the average, and the bounds decide first.
        {TNodeLst::BytesDownloaded, 300, 300, 300, 300, 37500},
        {TNodeLst::BytesDownloaded, 300, 300, 300, 301, 62500},
        // SuccessCount, weight 2: half-way up is 5 / (290 / 30) of the extreme.
        {TNodeLst::SuccessCount, -10, 0, 10, 5, 51437},
        // FirstSeen, weight 1, reversed: the older node scores higher.
        {TNodeLst::FirstSeen, T0 - 60, T0 - 30, T0, T0 - 59.5, 51389},
        {TNodeLst::FirstSeen, T0 - 60, T0 - 30, T0, T0 - 30, 50000},
        {TNodeLst::FirstSeen, T0 - 60, T0 - 30, T0, T0 - 0.5, 48611},
    };
    for (const auto& c : cases) {
        // Repeated for each row, because the previous row put narrow bounds on one criterion that
        // would otherwise still count.
        WideStatistics();
        auto node = BaseNode();
        switch (c.criterion) {
        case TNodeLst::BytesDownloaded:
            node->BytesDownloaded = c.value;
            break;
        case TNodeLst::SuccessCount:
            node->SuccessCount = int32_t(c.value);
            break;
        case TNodeLst::FirstSeen:
            node->FirstSeen = c.value;
            break;
        default:
            // A row for another criterion would leave the node at its base value and test nothing,
            // so it fails until a case is added above.
            FAIL();
        }
        branches.nodes.Minima[c.criterion] = c.lo;
        branches.nodes.Averages[c.criterion] = c.average;
        branches.nodes.Maxima[c.criterion] = c.hi;
        EXPECT_EQ(DPTNode.ComputeScore(*node), c.score)
            << c.criterion << " " << c.lo << " " << c.average << " " << c.hi << " " << c.value;
    }
}

TEST_F(Score, InvalidAddressScoresZeroOnceItsVerdictIsTakenAgain) {
    PutNode(branches.nodes, "10.0.0.1");
    EXPECT_GT(DPTNode.GetScoreOf("010.000.000.001"), 0);
    // Blocking does not touch the verdict stored with the node. The score therefore stays positive
    // at 9 minutes and drops to 0 at 11, when the address is checked again.
    DPTValidateIP.Block("010.000.000.001");
    SetNow(T0 + 9 * Minute);
    EXPECT_GT(DPTNode.GetScoreOf("010.000.000.001"), 0) << "verdict of the last 10 minutes";
    SetNow(T0 + 11 * Minute);
    EXPECT_EQ(DPTNode.GetScoreOf("010.000.000.001"), 0);
    EXPECT_EQ(branches.nodes.ChildCount, 1) << "an invalid node keeps its entry";
    // An address without a node gets a fixed score of its own, distinct from the 0 of an invalid
    // one.
    EXPECT_EQ(DPTNode.GetScoreOf("010.000.000.002"), tDPTNode::UnknownScore);
    EXPECT_EQ(tDPTNode::UnknownScore, 499);
}

TEST_F(NodeCache, StatisticsOverNodesKnownADayAndConnectedAMinute) {
    TNode* a = PutNode(branches.nodes, "10.0.0.1", 2);
    a->ResultsDelivered = 100; // 0.83 per minute: 1
    a->SuccessCount = -4;
    TNode* b = PutNode(branches.nodes, "10.0.0.2", 4);
    b->FirstSeen = T0 - 3;
    b->ResultsDelivered = 660; // 2.75 per minute: 3
    b->BytesDownloaded = 1000;
    // Has enough hours but was first seen half a day ago. The node after it is old enough but
    // connected for 0.01 hours, or 36 seconds. Their huge download figures would show in the
    // maximum if either were counted.
    TNode* young = PutNode(branches.nodes, "10.0.0.3", 100);
    young->FirstSeen = T0 - 0.5;
    young->BytesDownloaded = 1e9;
    TNode* brief = PutNode(branches.nodes, "10.0.0.4", 0.01);
    brief->BytesDownloaded = 1e9;

    branches.nodes.RecomputeStatistics();
    const auto& s = branches.nodes;
    // Just a and b count, so the averages can be checked by hand: (30 + 3) / 2 = 16.5 days, (-4 +
    // 0) / 2 = -2 successes, (2 + 4) / 2 = 3 hours and (100 + 660) / 2 = 380 results.
    EXPECT_NEAR(s.Averages[TNodeLst::FirstSeen], T0 - 16.5, 1e-9);
    EXPECT_EQ(s.Minima[TNodeLst::FirstSeen], T0 - 30);
    EXPECT_EQ(s.Maxima[TNodeLst::FirstSeen], T0 - 3);
    EXPECT_EQ(s.Averages[TNodeLst::SuccessCount], -2);
    EXPECT_EQ(s.Averages[TNodeLst::HoursConnected], 3);
    EXPECT_EQ(s.Maxima[TNodeLst::BytesDownloaded], 1000);
    EXPECT_EQ(s.Minima[TNodeLst::ResultsPerMinute], 1);
    EXPECT_EQ(s.Maxima[TNodeLst::ResultsPerMinute], 3);
    EXPECT_EQ(s.Averages[TNodeLst::ResultsDelivered], 380);

    // The average score is taken against the finished statistics.
    const int scoreA = DPTNode.ComputeScore(*a);
    const int scoreB = DPTNode.ComputeScore(*b);
    EXPECT_NE(scoreA, scoreB);
    // The added 1 rounds a half up in the integer division.
    EXPECT_EQ(s.AverageScore, (scoreA + scoreB + 1) / 2);

    // With no node counted the bounds are left empty and the average score stays.
    for (TData* child = branches.nodes.FirstChild; child; child = child->Next)
        static_cast<TNode*>(child)->FirstSeen = T0;
    // Copied before the next run, because s refers to the live list and would show the new value.
    const int average = s.AverageScore;
    branches.nodes.RecomputeStatistics();
    for (int k = 0; k < TNodeLst::CriterionCount; ++k) {
        EXPECT_EQ(s.Averages[k], 0) << k;
        // The minimum is left above and the maximum below any real value, so an empty result is
        // recognisable by a minimum greater than the maximum.
        EXPECT_EQ(s.Minima[k], 9e18) << k;
        EXPECT_EQ(s.Maxima[k], -9e18) << k;
    }
    EXPECT_EQ(s.AverageScore, average);
}

// 6,000 nodes, every other one worthless (score 0): each addition frees exactly one node,
// and the worst of three random picks is almost always a worthless one.
TEST_F(NodeCache, FullCacheEvictsTheWorstOfThreePicks) {
    // Odd entries get 2000 hours, past the limit of 1800 that sets a score to 0. The hours also
    // serve as a label when the survivors are counted below.
    for (int i = 0; i < TNodeLst::MaxNodes; ++i)
        PutNode(branches.nodes, AddressOf(i), i % 2 ? 2000 : 10);
    constexpr int Additions = 300;
    for (int i = 0; i < Additions; ++i) {
        // The index continues behind the last filled address, so each call brings an unknown node.
        DPTNode.SeeNode(AddressOf(TNodeLst::MaxNodes + i), 6346);
        ASSERT_EQ(branches.nodes.ChildCount, TNodeLst::MaxNodes) << i;
    }
    int worthless = 0, good = 0;
    for (TData* child = branches.nodes.FirstChild; child; child = child->Next) {
        // Added nodes have 0 hours and fall into neither group, so an eviction that hits one of
        // them is not counted on either side.
        const double hours = static_cast<TNode*>(child)->HoursConnected;
        worthless += hours == 2000;
        good += hours == 10;
    }
    const int worthlessEvicted = TNodeLst::MaxNodes / 2 - worthless;
    const int goodEvicted = TNodeLst::MaxNodes / 2 - good;
    // Random eviction would take about 150 of each; worst of three takes a good node only
    // when all three picks are good (1 in 8).
    EXPECT_GT(worthlessEvicted, 230);
    EXPECT_LT(goodEvicted, 60);
}

TEST_F(NodeCache, NewNodeEvictedAtOnceIsNotReturned) {
    for (int i = 0; i < TNodeLst::MaxNodes; ++i)
        PutNode(branches.nodes, AddressOf(i));
    // New nodes score below the others, so one is soon among the picks of its own addition.
    bool evictedAtOnce = false;
    // An added node is among its own three picks about once in 2,000 additions, so 50,000 attempts
    // are ample. The loop ends at the first such case.
    for (int i = 0; i < 50000 && !evictedAtOnce; ++i) {
        const std::string address = PadAddress(AddressOf(TNodeLst::MaxNodes + i));
        TNode* added = DPTNode.SeeNode(address, 6346);
        // Holds in both outcomes: a node that stayed is returned and found, and one evicted at
        // once is null on both sides, so the caller gets no pointer to a deleted node.
        ASSERT_EQ(added, DPTNode.FindNode(address)) << i;
        evictedAtOnce = added == nullptr;
    }
    EXPECT_TRUE(evictedAtOnce);
    EXPECT_EQ(branches.nodes.ChildCount, TNodeLst::MaxNodes);
}

TEST_F(NodeCache, PickNodePrefersTheBetterOfTwo) {
    std::string address = "unchanged";
    uint16_t port = 0;
    EXPECT_EQ(NodeManager.NextNode(address, port), nullptr) << "empty cache: no attempt";
    // Without a node the output arguments keep their old values, so the caller has to test the
    // result before using them.
    EXPECT_EQ(address, "unchanged");

    TNode* worthless = PutNode(branches.nodes, "10.0.0.1", 2000);
    TNode* good = PutNode(branches.nodes, "10.0.0.2");
    constexpr int Picks = 400;
    int plainGood = 0, bestGood = 0;
    for (int i = 0; i < Picks; ++i) {
        plainGood += DPTNode.PickNode(false) == good;
        bestGood += DPTNode.PickNode(true) == good;
    }
    // With two nodes a single draw finds the good one half the time, about 200 of 400. The better
    // of two misses it just when both draws hit the worthless one, a chance of 1 in 4, which
    // leaves about 300. The tolerance of 40 is at least four standard deviations.
    EXPECT_NEAR(plainGood, Picks / 2, 40);
    EXPECT_NEAR(bestGood, Picks * 3 / 4, 40);
    TNode* next = NodeManager.NextNode(address, port);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(address, FormatAddressPadded(next->Address));
    EXPECT_EQ(port, 6346);

    // On equal scores the first pick is kept: the same draws give the same node as a
    // single pick.
    worthless->HoursConnected = good->HoursConnected;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        Random::Seed(seed);
        TNode* single = DPTNode.PickNode(false);
        Random::Seed(seed);
        EXPECT_EQ(DPTNode.PickNode(true), single) << seed;
    }
}

TEST_F(NodeCache, NodeIsDialledAtMostOncePerMinute) {
    TNode* node = PutNode(branches.nodes, "10.0.0.1");
    EXPECT_TRUE(DialAllowed(*node, T0)) << "never dialled in this run";
    NoteDialAttempt(*node, T0);
    const struct {
        double after;
        bool allowed;
    } cases[] = {{0, false}, {59 * Second, false}, {61 * Second, true}, {-Hour, true}};
    for (const auto& c : cases)
        EXPECT_EQ(DialAllowed(*node, T0 + c.after), c.allowed) << c.after / Second;

    // The picks are not affected: the only node is still offered, and the caller skips it.
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(NodeManager.NextNode(address, port), node);
}

TEST_F(NodeCache, NodesSurviveSaveAndLoad) {
    TNode* a = PutNode(branches.nodes, "1.2.3.4");
    // The values probe the record's fields: the highest 16-bit port, the highest 32-bit count, a
    // negative number and fractions that binary floating point holds exactly, so the checks below
    // can ask for equality.
    a->Address.SetPort(65535);
    a->SuccessCount = -123456;
    a->HoursConnected = 0.375;
    a->BytesDownloaded = 123456789012.5;
    a->BytesUploaded = 0.25;
    a->SourceSightings = 4294967295u;
    a->ResultsDelivered = 17;
    a->BadBlockCount = 255;
    a->BadBlockTime = T0 - 0.125;
    // This flag and the dial attempt below are set away from their defaults, so a load that
    // wrongly brought them back would be noticed.
    a->Valid = false;
    NoteDialAttempt(*a, T0);
    TNode* b = PutNode(branches.nodes, "255.0.128.1");
    b->FirstSeen = T0 - 1000.5;
    b->LastConnected = T0 - 100;
    b->Tag = 9; // any tag under the cache reads as a node
    const Saved saved = Save(branches.nodes);

    // Moves the clock on so that a validity time taken during loading differs from the one at
    // saving.
    SetNow(T0 + 1);
    TNodeLst loaded;
    Load(loaded, saved);
    // Stops here on a wrong count, because the loop below walks both lists in step and would
    // otherwise read past the end of the expected one. It also requires loading to keep the order.
    ASSERT_EQ(loaded.ChildCount, 2);
    const TData* expected = branches.nodes.FirstChild;
    for (const TData* child = loaded.FirstChild; child; child = child->Next) {
        const auto& n = *static_cast<const TNode*>(child);
        const auto& e = *static_cast<const TNode*>(expected);
        EXPECT_EQ(n.Address, e.Address);
        EXPECT_EQ(n.FirstSeen, e.FirstSeen);
        EXPECT_EQ(n.LastSeen, e.LastSeen);
        EXPECT_EQ(n.SuccessCount, e.SuccessCount);
        EXPECT_EQ(n.LastConnected, e.LastConnected);
        EXPECT_EQ(n.HoursConnected, e.HoursConnected);
        EXPECT_EQ(n.BytesDownloaded, e.BytesDownloaded);
        EXPECT_EQ(n.BytesUploaded, e.BytesUploaded);
        EXPECT_EQ(n.SourceSightings, e.SourceSightings);
        EXPECT_EQ(n.ResultsDelivered, e.ResultsDelivered);
        EXPECT_EQ(n.BadBlockCount, e.BadBlockCount);
        EXPECT_EQ(n.BadBlockTime, e.BadBlockTime);
        // The second node was saved with tag 9 and still comes back with 3, the tag of a node.
        EXPECT_EQ(n.Tag, 3);
        // Run-time state starts afresh.
        EXPECT_TRUE(n.Valid);
        EXPECT_EQ(n.ValidCheckedAt, T0 + 1);
        // Zero means not dialled in this run, so a restart lets a loaded node be tried at once.
        EXPECT_EQ(n.LastDialAttempt, 0);
        expected = expected->Next;
    }
}

} // namespace
