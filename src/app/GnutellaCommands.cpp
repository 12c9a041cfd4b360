// Control commands of the Gnutella connections.
#include "app/ControlCommands.h"
#include "core/Format.h"
#include "gnutella/ConnectionSummary.h"
#include "gnutella/GnuMessages.h"

#include <QJsonArray>

namespace {
// Turns each summary from SummarizeConnections into one row. The address is unpadded for display
// and the start time is written as ISO text.
QJsonObject Connections(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const ConnectionSummary& c : SummarizeConnections())
        items.append(QJsonObject{
            {"address", QString::fromStdString(UnpadAddress(c.address))},
            {"port", c.port},
            {"direction", QString::fromStdString(c.direction)},
            {"state", QString::fromStdString(c.state)},
            {"userAgent", QString::fromStdString(c.userAgent)},
            {"rating", c.rating},
            {"results", c.results},
            {"queries", c.queries},
            {"connectedSince", IsoDateTime(c.connectedSince)},
        });
    return QJsonObject{{"items", items}};
}

// The words are joined with single blanks into one query text, so the arguments foo and bar are
// sent as "foo bar". At least one word is required.
QJsonObject Query(const QStringList& args) {
    if (args.isEmpty()) throw BadUsage{};
    // SendQuery reports failure only as false, without saying why, so the answer names both the
    // length limit and the missing node.
    if (!SendQuery(args.join(' ').toStdString()))
        return ErrorAnswer("a query is at most 975 characters and needs a running node");
    return OkAnswer();
}
} // namespace

void AddGnutellaCommands(ControlCommands& commands) {
    commands.Add({"connections", "", "the Gnutella connections"}, Connections);
    commands.Add({"query", "TEXT", "send a query to every connected peer"}, Query);
}
