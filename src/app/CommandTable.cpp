#include "app/CommandTable.h"

#include <QJsonArray>

namespace {
void AddHelpCommand(ControlCommands& commands) {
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

void AddAllCommands(ControlCommands& commands, std::function<void()> quit,
                    SearchResultDownload startFromSearch) {
    AddHelpCommand(commands);
    AddNodeCommands(commands, std::move(quit));
    AddNodeCacheCommands(commands);
    AddGnutellaCommands(commands);
    AddSharingCommands(commands);
    AddUploadCommands(commands);
    AddRecentDownloadCommands(commands);
    AddSearchCommands(commands);
    AddDownloadCommands(commands, std::move(startFromSearch));
    AddVorpCommands(commands);
}

std::vector<CommandUsage> AllCommandUsages() {
    ControlCommands commands;
    AddAllCommands(commands, {}, {});
    return commands.Usages();
}
