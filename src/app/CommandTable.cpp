/*
 * Fills a command registry group by group and can list the result without a running program. The
 * help handler reads the very registry it is stored in, and the actions that act on the program
 * are handed only to the groups that need them.
 */
#include "app/CommandTable.h"

#include "app/MakerControlCommands.h"

#include <QJsonArray>

namespace {
void AddHelpCommand(ControlCommands& commands) {
    // The handler holds a reference, so the registry must stay in place as long as help can run.
    // Usages is read at each call, so commands added after help are listed too.
    commands.Add(
        {"help", "", "the commands with their arguments"}, [&commands](const QStringList& args) {
            if (!args.isEmpty()) throw BadUsage{};
            QJsonArray items;
            for (const CommandUsage& c : commands.Usages())
                items.append(QJsonObject{{"command", QString::fromStdString(c.name)},
                                         {"arguments", QString::fromStdString(c.arguments)},
                                         {"summary", QString::fromStdString(c.summary)}});
            return QJsonObject{{"items", items}};
        });
}
} // namespace

void AddAllCommands(ControlCommands& commands, const CommandActions& actions) {
    AddHelpCommand(commands);
    AddNodeCommands(commands, actions.quit);
    AddNodeCacheCommands(commands);
    AddProcessCommands(commands);
    AddGnutellaCommands(commands);
    AddSharingCommands(commands);
    AddUploadCommands(commands);
    AddRecentDownloadCommands(commands);
    AddSearchCommands(commands);
    AddDownloadCommands(commands, actions.startFromSearch);
    AddVorpCommands(commands);
    AddHomeConnectCommands(commands);
    AddUpgradeCommands(commands, actions.endForUpgrade);
}

std::vector<CommandUsage> AllCommandUsages() {
    ControlCommands commands;
    // Empty actions are enough, as no handler is run here.
    AddAllCommands(commands, {});
    return commands.Usages();
}
