/*
 * Adds the command that shows, switches or triggers contact with the maker's server. All its
 * successful forms end in the same snapshot of the state, taken after the change, so the caller
 * sees the result at once. The switch itself lives in the root of the data tree, which must exist
 * before anything is read.
 */
#include "app/MakerControlCommands.h"
#include "core/Branches.h"
#include "web/DataVandrel.h"
#include "web/HomeConnect.h"

namespace {
// Dereferences the root without a check; the command below tests it before coming here.
// HomeConnect may be null, and then 0 requests are pending.
QJsonObject State() {
    const TDataVandrel& root = *Branches.root;
    return QJsonObject{
        {"enabled", root.CountersEnabled},
        {"pending", HomeConnect ? HomeConnect->Pending() : 0},
        {"installCounted", root.InstallCounted},
        {"lastUseCount", IsoDateTime(root.LastUseCount)},
        {"lastRemoteSettings", IsoDateTime(root.LastRemoteSettings)},
        {"lastRemoteSettingsTry", IsoDateTime(root.LastRemoteSettingsTry)},
        {"newestVersion", QString("%1.%2").arg(root.NewestMajor).arg(root.NewestMinor)},
        {"newerVersionKnown", root.NewerVersionKnown()},
    };
}
} // namespace

void AddHomeConnectCommands(ControlCommands& commands) {
    commands.Add({"home-connect", "[on|off|now]",
                  "show or switch contact with the maker's server, or contact it now"},
                 [](const QStringList& args) {
                     if (!Branches.root) return ErrorAnswer("the node has no data tree");
                     if (args.size() > 1) throw BadUsage{};
                     // value(0) gives an empty string when there is no argument, which passes
                     // through the branches below unchanged and only shows the state.
                     const QString word = args.value(0);
                     if (word == "on" || word == "off") {
                         Branches.root->CountersEnabled = word == "on";
                     } else if (word == "now") {
                         // A contact on demand is refused while the switch is off, so "now" cannot
                         // get round an earlier "off".
                         if (!Branches.root->CountersEnabled)
                             return ErrorAnswer("home connect is off");
                         if (HomeConnect) HomeConnect->ConnectNow();
                     } else if (!word.isEmpty()) {
                         throw BadUsage{};
                     }
                     return State();
                 });
}
