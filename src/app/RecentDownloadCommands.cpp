// Control command of the recent downloads.
#include "app/ControlCommands.h"
#include "downloads/RecentDownloadRows.h"

#include <QJsonArray>

namespace {
// Takes no arguments: one extra word is bad usage and no row is read. The rows keep the order
// RecentDownloadRows gives them, and completedAt goes out as text through IsoDateTime. With no
// rows the answer still has "items", as an empty array, so a reader needn't test for the key.
QJsonObject RecentDownloads(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const RecentDownloadRow& row : RecentDownloadRows())
        items.append(QJsonObject{
            {"fileName", QString::fromStdString(row.fileName)},
            {"fileSize", row.fileSize},
            {"completedAt", IsoDateTime(row.completedAt)},
            {"libraryIndex", row.libraryIndex},
            {"hash", QString::fromStdString(row.hash)},
            {"inLibrary", row.inLibrary},
            {"currentFileName", QString::fromStdString(row.currentFileName)},
            {"currentPath", QString::fromStdString(row.currentPath)},
        });
    return QJsonObject{{"items", items}};
}
} // namespace

void AddRecentDownloadCommands(ControlCommands& commands) {
    commands.Add({"recent-downloads", "", "the completed downloads"}, RecentDownloads);
}
