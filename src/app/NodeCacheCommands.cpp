// Control commands of the node cache and the blocked addresses.
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/Node.h"
#include "gnutella/NodeLst.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

namespace {
// The score is passed in because the caller has already computed it for sorting; the row thus
// shows the very value that decided its place.
QJsonObject NodeJson(TNode& node, int score) {
    return QJsonObject{
        {"address", QString::fromStdString(UnpadAddress(FormatAddressPadded(node.Address)))},
        {"port", node.Address.Port()},
        {"score", score},
        {"firstSeen", IsoDateTime(node.FirstSeen)},
        {"lastSeen", IsoDateTime(node.LastSeen)},
        {"successCount", node.SuccessCount},
        // A node without a useful connected period carries a date 100 days before it was
        // first seen, for its score only: it was never connected.
        {"lastConnected", node.HoursConnected > 0 ? IsoDateTime(node.LastConnected) : QString()},
        {"hoursConnected", node.HoursConnected},
        {"bytesDownloaded", node.BytesDownloaded},
        {"bytesUploaded", node.BytesUploaded},
        {"sourceSightings", double(node.SourceSightings)},
        {"resultsDelivered", double(node.ResultsDelivered)},
        {"badBlockCount", node.BadBlockCount},
    };
}

QJsonObject Nodes(const QStringList& args) {
    if (args.size() > 1) throw BadUsage{};
    // ok starts as true because toInt runs only when there is an argument; without one the default
    // of 10 must pass the check below.
    bool ok = true;
    const int best = args.isEmpty() ? 10 : args[0].toInt(&ok);
    if (!ok || best < 0) throw BadUsage{};
    std::vector<std::pair<int, TNode*>> scored;
    if (Branches.nodes)
        for (TData* n = Branches.nodes->FirstChild; n; n = n->Next) {
            auto* node = static_cast<TNode*>(n);
            // Each score is computed once and kept beside its node, so the sort compares stored
            // numbers and does not call ComputeScore again.
            scored.emplace_back(DPTNode.ComputeScore(*node), node);
        }
    // partial_sort must not be given a middle beyond the end, so N is cut to the number of nodes.
    // N = 0 is allowed and leaves only the count.
    const size_t shown = std::min(scored.size(), size_t(best));
    // Only the first rows are put in order, highest score first; the rest stays unsorted, as it is
    // not shown. Nodes with equal scores come in no fixed order.
    std::partial_sort(scored.begin(), scored.begin() + long(shown), scored.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray items;
    for (size_t i = 0; i < shown; ++i)
        items.append(NodeJson(*scored[i].second, scored[i].first));
    // count is the size of the whole cache, not of the list: with 500 nodes, "nodes 3" answers a
    // count of 500 and three items.
    return QJsonObject{{"count", int(scored.size())}, {"items", items}};
}

// Checks the address and port completely before the cache is touched, so bad input gives a usage
// error, while a refusal by SeeNode gives an error answer.
QJsonObject AddNode(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    const QString text = args[0];
    const int colon = text.lastIndexOf(':');
    bool ok = false;
    const int port = colon > 0 ? text.mid(colon + 1).toInt(&ok) : 0;
    const std::string address = text.left(colon).toStdString();
    if (!ok || port <= 0 || port > 65535 || !IsDottedQuad(address)) throw BadUsage{};
    // The cache takes addresses in padded form, the reverse of the unpadding done for the answers.
    if (!DPTNode.SeeNode(PadAddress(address), port))
        return ErrorAnswer("the node cache refused " + text);
    return OkAnswer();
}

// Without a blocked nodes branch the answer is an empty list.
QJsonObject Blocked(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Branches.blockedNodes)
        for (const TData* n = Branches.blockedNodes->FirstChild; n; n = n->Next)
            items.append(
                QJsonObject{{"address", QString::fromStdString(UnpadAddress(
                                            static_cast<const tBLockedNode*>(n)->Address))}});
    return QJsonObject{{"items", items}};
}
} // namespace

void AddNodeCacheCommands(ControlCommands& commands) {
    commands.Add({"nodes", "[N]", "the size of the node cache and its N best nodes (10)"}, Nodes);
    commands.Add({"add-node", "ADDR:PORT", "add a node to the node cache"}, AddNode);
    commands.Add({"blocked", "", "the blocked node addresses"}, Blocked);
}
