#pragma once
// The node cache driver: finds, adds, picks and rates the nodes of Branches.nodes and takes
// the reports of the connection and transfer code. Addresses are texts; the padded form is
// expected, the plain dotted form is accepted too. A node is found by its IPv4 address
// alone, whatever the port. Nodes are freed by eviction inside AddNode (and so inside
// SeeNode and the reports that add), so callers keep addresses, never TNode pointers,
// across such calls.
#include "core/Address.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNode;

class tDPTNode {
public:
    static constexpr int UnknownScore = 499;

    TNode* FindNode(std::string_view address) const;
    // Refreshes LastSeen of a known node (its port stays) or adds a new one when the address
    // passes IP validation and the port is at least 1,024. None when nothing is known or
    // added (or the new node was evicted at once).
    TNode* SeeNode(std::string_view address, int port);
    // A random node; with bestOfTwo the better of two random picks (the first on a tie).
    // None with an empty cache.
    TNode* PickNode(bool bestOfTwo);
    // Appends the node (taking ownership), then evicts at most two nodes while the cache is
    // too large, each the worst of three random picks. Returns the node, or none when it was
    // evicted itself.
    TNode* AddNode(TNode* node);

    // When an outgoing connection reaches Connected (true) or fails before it (false).
    void ReportConnectResult(bool success, std::string_view address);
    // When a connection leaves Connected: results accepted on it, whether its rating was
    // above 10, and how long it was connected (days).
    void ReportConnectedPeriod(std::string_view address, int results, bool goodRating,
                               double duration);
    void ReportDownloadFrom(std::string_view address, int port, double bytes);
    void ReportUploadTo(std::string_view address, double bytes);
    // When a node is seen as the source of a search result or download; an unknown node is
    // added one time in 50.
    void ReportSourceSighting(std::string_view address, int port);
    // Five bad blocks, each within 7 days of the one before, block the address.
    void ReportBadBlock(std::string_view address);
    void ReportGoodBlock(std::string_view address);

    // UnknownScore for an address not in the cache.
    int GetScoreOf(std::string_view address);
    // 0 to 99,999; 0 for a node whose address fails IP validation.
    int ComputeScore(TNode& node);
    // The cached verdict of IP validation, taken again when ten minutes old.
    bool IsValid(TNode& node);

private:
    TNode* FindHost(const TAddressRecord& host) const;
    TNode* PickOne() const;
};

extern tDPTNode DPTNode;
