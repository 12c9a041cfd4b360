// Control commands of the overlay: its node list, its connections and the recent files it
// passes on.
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Format.h"
#include "sharing/RecentFileLst.h"
#include "vorp/VORPConnection.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPNodeLst.h"

#include <QJsonArray>

namespace {
// Leaves the port out: callers give it as a field of its own or append it after a colon.
QString Dotted(const TAddressRecord& address) {
    return QString::fromStdString(FormatAddressDotted(address));
}

// The switch has no default, so a compiler can warn when a new state lacks a case. Closed breaks
// out to the last return, which also catches a value outside the enumerators.
QString StateText(VorpState state) {
    switch (state) {
    case VorpState::New:
        return "New";
    case VorpState::Handshaking:
        return "Handshaking";
    case VorpState::Connected:
        return "Connected";
    case VorpState::Closed:
        break;
    }
    return "Closed";
}

// A missing node list reads as an empty one, with count 0 and no error, whereas AddVorpNode
// answers with an error in that case.
QJsonObject VorpNodes(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Branches.vorpNodes)
        for (const TData* n = Branches.vorpNodes->FirstChild; n; n = n->Next) {
            // The cast is unchecked: it relies on the list holding nothing but TVorpNode children.
            const auto* node = static_cast<const TVorpNode*>(n);
            items.append(QJsonObject{{"address", Dotted(node->Address)},
                                     {"port", node->Address.Port()},
                                     {"firstSeen", IsoDateTime(node->FirstSeen)},
                                     {"lastTry", IsoDateTime(node->LastTry)}});
        }
    return QJsonObject{{"count", int(items.size())}, {"items", items}};
}

// Malformed text throws BadUsage, while a well-formed address with no list to take it gets an
// error answer. The text is checked first, so bad usage is reported even when the list is missing.
QJsonObject AddVorpNode(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    const QString text = args[0];
    const int colon = text.lastIndexOf(':');
    bool ok = false;
    // ok turns true only through toInt. Text without a colon (index -1) or with nothing before it
    // (index 0) skips the conversion and is refused below.
    const int port = colon > 0 ? text.mid(colon + 1).toInt(&ok) : 0;
    const std::string address = text.left(colon).toStdString();
    // The range is checked while the port is still an int. The cast to uint16_t below would
    // otherwise turn 70000 into 4464 without notice.
    if (!ok || port <= 0 || port > 65535 || !IsDottedQuad(address)) throw BadUsage{};
    if (!Branches.vorpNodes) return ErrorAnswer("the overlay node list is missing");
    Branches.vorpNodes->AddNode(ParseAddress(address, uint16_t(port)));
    return OkAnswer();
}

// Without a connection list the items are empty, but the frame and byte counters are still
// reported.
QJsonObject VorpConnections(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Branches.vorpConnections)
        for (TData* c = Branches.vorpConnections->FirstChild; c; c = c->Next) {
            // Unchecked like the cast in VorpNodes: each child of this list has to be a
            // TVORPConnection.
            const auto* connection = static_cast<const TVORPConnection*>(c);
            items.append(QJsonObject{
                {"address", Dotted(connection->Address)},
                {"port", connection->Address.Port()},
                {"direction", connection->Incoming ? "Incoming" : "Outgoing"},
                {"version", connection->Version},
                {"state", StateText(connection->State)},
                {"peerStatus", connection->PeerStatus},
                {"bytesSent", double(connection->BytesSent)},
                {"bytesReceived", double(connection->BytesReceived)},
                {"maySend", connection->CanSend()},
                {"connectedSince", IsoDateTime(connection->CreatedAt)},
            });
        }
    // These totals come from the program-wide VorpCounters and are not summed from the items, so
    // they need not match the bytes of the connections listed above.
    return QJsonObject{{"items", items},
                       {"framesSent", double(VorpCounters.framesSent)},
                       {"bytesSent", double(VorpCounters.bytesSent)},
                       {"framesHandled", double(VorpCounters.framesHandled)}};
}

// Walks the list in its own order. Holder and source are each given as one ADDR:PORT string,
// unlike the separate address and port fields of the node and connection answers.
QJsonObject RecentFiles(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Branches.recentFiles)
        for (const TData* e = Branches.recentFiles->FirstChild; e; e = e->Next) {
            const auto* entry = static_cast<const tRecentFile*>(e);
            items.append(QJsonObject{
                {"fileName", QString::fromStdString(entry->FileName)},
                {"fileSize", entry->FileSize},
                {"fileIndex", entry->FileIndex},
                {"hash", QString::fromStdString(entry->Hash)},
                {"announced", entry->Announced},
                {"hopCount", entry->HopCount},
                {"holder",
                 Dotted(entry->HolderAddress) + ":" + QString::number(entry->HolderAddress.Port())},
                {"source",
                 Dotted(entry->SourceAddress) + ":" + QString::number(entry->SourceAddress.Port())},
                {"seenCount", entry->SeenCount},
                {"seenAt", IsoDateTime(entry->SeenAt)},
            });
        }
    return QJsonObject{{"items", items}};
}
} // namespace

// add-vorp-node is the one command here that changes a list; the other three only report. Its
// argument text must stay in step with the parsing in AddVorpNode, which splits at the last colon.
void AddVorpCommands(ControlCommands& commands) {
    commands.Add({"vorp-nodes", "", "the overlay node list"}, VorpNodes);
    commands.Add({"add-vorp-node", "ADDR:PORT", "add a node to the overlay node list"},
                 AddVorpNode);
    commands.Add({"vorp-connections", "", "the overlay connections"}, VorpConnections);
    commands.Add({"recent-files", "", "the files peers offered lately"}, RecentFiles);
}
