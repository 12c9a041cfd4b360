/*
 * Keeps the node cache and turns reports about peers into the counters that scoring uses. Address
 * texts are padded and converted to a host record, which is the key for each lookup. SeeNode is
 * the way in for new addresses, and it ends in AddNode, where random picks compared by
 * ComputeScore decide which nodes are evicted. Most reports change only nodes already known;
 * downloads and some source sightings can also add one.
 */
#include "gnutella/DPT_Node.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/Node.h"
#include "gnutella/NodeLst.h"
#include "platform/Random.h"

#include <optional>

tDPTNode DPTNode;

namespace {
constexpr double NewNodeLastConnectedAge = 100; // days
constexpr double BadBlockWindow = 7;            // days
constexpr uint8_t BadBlocksBeforeBlock = 4;
constexpr double ValidityAge = 10 * Clock::OneMinute;
constexpr double ShortestUsefulPeriod = 10 * Clock::OneSecond;
constexpr uint32_t SightingAddOdds = 50;
constexpr int LowestPort = 1024;
constexpr int EvictionsPerAddition = 2;

// The host of a padded address text; none unless it is four numbers of 0 to 255, so that
// a malformed text never matches (or becomes) some other node.
std::optional<TAddressRecord> HostOfPadded(const std::string& padded) {
    if (!tDPTValidateIP::IsWellFormed(padded)) return std::nullopt;
    // Comparing text equals comparing numbers here because each part has three digits: "099" sorts
    // below "255", while "256" sorts above it and is refused. The step of 4 skips three digits and
    // a dot, so the text must be padded.
    for (size_t start = 0; start < padded.size(); start += 4)
        if (padded.compare(start, 3, "255") > 0) return std::nullopt;
    return ParseAddress(padded, 0);
}

std::optional<TAddressRecord> HostOf(std::string_view address) {
    return HostOfPadded(PadAddress(address));
}
} // namespace

TNode* tDPTNode::FindHost(const TAddressRecord& host) const {
    return Branches.nodes ? Branches.nodes->FindHost(host) : nullptr;
}

TNode* tDPTNode::FindNode(std::string_view address) const {
    const auto host = HostOf(address);
    return host ? FindHost(*host) : nullptr;
}

TNode* tDPTNode::SeeNode(std::string_view address, int port) {
    const std::string padded = PadAddress(address);
    const auto host = HostOfPadded(padded);
    if (!host || !Branches.nodes) return nullptr;
    const double now = Now();
    // A known host returns before the port and address checks, which apply only to additions.
    if (TNode* known = FindHost(*host)) {
        known->LastSeen = now;
        return known;
    }
    if (port < LowestPort || port > 65535 || !DPTValidateIP.IsAcceptable(padded, false) ||
        tDPTValidateIP::IsOwnNode(padded, port))
        return nullptr;
    auto* node = new TNode;
    node->Address = *host;
    node->Address.SetPort(uint16_t(port));
    node->FirstSeen = node->LastSeen = now;
    // A new node starts as if last connected 100 days ago, so it cannot pass for a recently
    // connected one.
    node->LastConnected = now - NewNodeLastConnectedAge;
    return AddNode(node);
}

TNode* tDPTNode::PickOne() const {
    // Also keeps Random::Below from being called with a range of zero.
    if (!Branches.nodes || Branches.nodes->ChildCount == 0) return nullptr;
    return Branches.nodes->NodeAt(Random::Below(uint32_t(Branches.nodes->ChildCount)));
}

TNode* tDPTNode::PickNode(bool bestOfTwo) {
    TNode* first = PickOne();
    if (!first || !bestOfTwo) return first;
    TNode* second = PickOne();
    // Both picks may be the same node. The second needs no null check, since the cache was not
    // empty for the first.
    return ComputeScore(*second) > ComputeScore(*first) ? second : first;
}

TNode* tDPTNode::AddNode(TNode* node) {
    TNodeLst* list = Branches.nodes;
    if (!list) {
        delete node;
        return nullptr;
    }
    list->AddChild(node);
    bool kept = true;
    // At the limit, one eviction makes up for the addition. A cache further over the limit shrinks
    // by one node per call, as two leave for the one that came.
    for (int i = 0; i < EvictionsPerAddition && list->ChildCount > TNodeLst::MaxNodes; ++i) {
        TNode* worst = PickOne();
        int worstScore = ComputeScore(*worst);
        // The three picks may repeat a node, and the strict comparison keeps the earlier pick on
        // equal scores.
        for (int pick = 1; pick < 3; ++pick) {
            TNode* candidate = PickOne();
            const int score = ComputeScore(*candidate);
            if (score < worstScore) {
                worst = candidate;
                worstScore = score;
            }
        }
        // The new node can be picked too; the flag keeps a deleted pointer from being returned.
        if (worst == node) kept = false;
        delete worst;
    }
    return kept ? node : nullptr;
}

void tDPTNode::ReportConnectResult(bool success, std::string_view address) {
    if (TNode* node = FindNode(address)) node->SuccessCount += success ? 1 : -1;
}

void tDPTNode::ReportConnectedPeriod(std::string_view address, int results, bool goodRating,
                                     double duration) {
    TNode* node = FindNode(address);
    if (!node) return;
    // A connection of 5 seconds costs two points even if it brought results, and LastConnected
    // stays as it was.
    if (duration <= ShortestUsefulPeriod || results < 1 || !goodRating) {
        node->SuccessCount -= 2;
        return;
    }
    // The duration is in days, so 0.5 adds 12 hours.
    node->HoursConnected += duration * 24;
    node->LastConnected = node->LastSeen = Now();
    node->ResultsDelivered += uint32_t(results);
}

void tDPTNode::ReportDownloadFrom(std::string_view address, int port, double bytes) {
    // Unlike an upload, a download may add its peer to the cache, so the result can be credited at
    // once.
    TNode* node = SeeNode(address, port);
    if (!node) return;
    node->BytesDownloaded += bytes;
    node->SuccessCount += 1;
}

void tDPTNode::ReportUploadTo(std::string_view address, double bytes) {
    if (TNode* node = FindNode(address)) node->BytesUploaded += bytes;
}

void tDPTNode::ReportSourceSighting(std::string_view address, int port) {
    TNode* node = FindNode(address);
    // The draw is made for unknown addresses only; known nodes count each sighting. SeeNode can
    // still refuse the address, hence the second null test.
    if (!node && Random::Below(SightingAddOdds) == 0) node = SeeNode(address, port);
    if (node) node->SourceSightings += 1;
}

void tDPTNode::ReportBadBlock(std::string_view address) {
    TNode* node = FindNode(address);
    if (!node) return;
    const double now = Now();
    // A pause of more than 7 days starts a new series: with 3 old bad blocks and the last one 8
    // days ago, the count becomes 0 and then 1.
    if (now - node->BadBlockTime > BadBlockWindow) node->BadBlockCount = 0;
    // Stops at 255, because an 8-bit count would wrap to 0 and lift the node below the limit
    // again.
    if (node->BadBlockCount < UINT8_MAX) node->BadBlockCount += 1;
    node->BadBlockTime = now;
    // The fifth bad block makes 5 > 4 and blocks the address.
    if (node->BadBlockCount > BadBlocksBeforeBlock)
        DPTValidateIP.Block(FormatAddressPadded(node->Address));
}

void tDPTNode::ReportGoodBlock(std::string_view address) {
    TNode* node = FindNode(address);
    // Takes back one bad block but leaves BadBlockTime alone, so the 7 days still run from the
    // last bad one.
    if (node && node->BadBlockCount > 0) node->BadBlockCount -= 1;
}

int tDPTNode::GetScoreOf(std::string_view address) {
    TNode* node = FindNode(address);
    // An unknown address gets 499 and so ranks above a known node that fails validation, which
    // gets 0.
    return node ? ComputeScore(*node) : UnknownScore;
}

int tDPTNode::ComputeScore(TNode& node) {
    if (!IsValid(node) || !Branches.nodes) return 0;
    return Branches.nodes->ScoreOf(node, Now());
}

bool tDPTNode::IsValid(TNode& node) {
    const double now = Now();
    // Scoring asks this for each pick, so the verdict is stored in the node and the address is
    // formatted and judged only when it is too old.
    if (now - node.ValidCheckedAt > ValidityAge) {
        const std::string padded = FormatAddressPadded(node.Address);
        node.Valid = DPTValidateIP.IsAcceptable(padded, false) &&
                     !tDPTValidateIP::IsOwnNode(padded, node.Address.Port());
        node.ValidCheckedAt = now;
    }
    return node.Valid;
}
