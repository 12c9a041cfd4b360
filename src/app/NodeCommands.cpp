/*
 * Answers what the running node is doing and lets a client stop it. The status is gathered afresh
 * for each request from the data tree, the descriptor counters, the bind address and the library
 * hasher, and copes with a tree that has no root yet. Stopping is left to a callback from the
 * caller, which runs from the event loop and not inside the command.
 */
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Globals.h"
#include "core/Version.h"
#include "gnutella/GnuMessages.h"
#include "platform/Bind.h"
#include "platform/Clock.h"
#include "sharing/LibraryHasher.h"
#include "web/DataVandrel.h"

#include <QTimer>
#include <cmath>

namespace {
// Taken when the program's static objects are set up, before main runs in an ordinary build, so
// uptime counts from the start of the process and not from the first request.
const double ProgramStart = Clock::SystemNow();

// With no default in the switch, a state added to the enumeration reads "unknown" until it gets a
// case here.
QString StateName() {
    switch (ApplicationState) {
    case ApplicationStates::Starting:
        return "starting";
    case ApplicationStates::Closing:
        return "closing";
    case ApplicationStates::Running:
        return "running";
    }
    return "unknown";
}

// 3 to 6: what the node gives to the network against what it takes.
QString NetworkStatusText(int status) {
    // Any value outside 3 to 6 gets the last text, including the 0 that Status passes when there
    // is no root.
    switch (status) {
    case 3:
        return "takes more than it gives";
    case 4:
        return "gives some";
    case 5:
        return "gives much";
    case 6:
        return "gives most";
    }
    return "not measured yet";
}

QJsonObject Descriptors() {
    const DescriptorCounts& d = HandledDescriptors();
    return QJsonObject{{"pings", double(d.pings)},
                       {"pongs", double(d.pongs)},
                       {"queries", double(d.queries)},
                       {"queryHits", double(d.queryHits)},
                       {"pushes", double(d.pushes)},
                       {"others", double(d.others)},
                       {"droppedByLoad", double(d.droppedByLoad)}};
}

QJsonObject Status() {
    QJsonObject counts;
    // Every branch is listed by name, also one that does not exist, which counts as 0; the set of
    // keys therefore does not depend on which branches are present.
    for (const auto& [name, node] : Branches.All())
        counts[name] = node ? node->ChildCount : 0;
    // The root may be null, so each field read from it below has its own fallback: 0 for numbers
    // and an empty string for the external address.
    const TDataVandrel* root = Branches.root;
    // The clock counts in days, so the difference is multiplied by 86400 to get seconds: half a
    // day gives 43200. It follows the system time, so setting that clock shifts the uptime too.
    return QJsonObject{
        {"state", StateName()},
        {"version", QString::fromStdString(VersionText)},
        {"port", root ? root->ListenPort : 0},
        {"bindAddress", QString::fromStdString(BindAddress())},
        {"externalAddress", root ? QString::fromStdString(root->ExternalAddress) : QString()},
        {"networkStatus", root ? root->NetworkStatus : 0},
        {"networkStatusText", NetworkStatusText(root ? root->NetworkStatus : 0)},
        {"uptime", double(std::llround((Clock::SystemNow() - ProgramStart) * 86400.0))},
        {"counts", counts},
        {"descriptors", Descriptors()},
        {"filesWaitingForHash", double(tLibraryHasher::WaitingCount())},
    };
}
} // namespace

void AddNodeCommands(ControlCommands& commands, std::function<void()> quit) {
    commands.Add({"status", "", "the node's state, version, port and branch sizes"},
                 [](const QStringList& args) {
                     if (!args.isEmpty()) throw BadUsage{};
                     return Status();
                 });
    // The callback is copied into the closure, since the command runs long after this function has
    // returned.
    commands.Add({"quit", "", "save the data file and stop the node"},
                 [quit](const QStringList& args) {
                     if (!args.isEmpty()) throw BadUsage{};
                     // After the answer is on its way.
                     QTimer::singleShot(0, quit);
                     return OkAnswer();
                 });
}
