#pragma once
// The control commands of a running node: each takes the words after its name and
// answers one JSON object ({"error": ...} on failure).
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

using ControlHandler = std::function<QJsonObject(const QStringList& args)>;

// Thrown by a handler whose arguments do not fit: the answer is "usage: " + the command's
// name and arguments, and the detail in brackets when there is one.
struct BadUsage {
    QString detail;
};

struct CommandUsage {
    std::string name;
    std::string arguments; // "ID", "[on|off]", ...
    std::string summary;
};

class TDownload;
// Starts the download of result `result` of search `search` (both ids); none, with the
// reason, when it cannot.
using SearchResultDownload = std::function<TDownload*(int search, int result, std::string& error)>;

class ControlCommands {
public:
    void Add(CommandUsage usage, ControlHandler handler);
    QJsonObject Run(const QStringList& words) const;
    // In the order of the names.
    std::vector<CommandUsage> Usages() const;

private:
    struct Entry {
        CommandUsage usage;
        ControlHandler handler;
    };
    std::map<std::string, Entry> commands_;
};

QJsonObject ErrorAnswer(const QString& text);
QJsonObject OkAnswer();
// {"ok": true, "id": id}
QJsonObject AddedAnswer(int id);
// A date-time as ISO 8601 text; empty for 0 (never).
QString IsoDateTime(double dateTime);
// An id word: a whole number from lowest (downloads count from 0, the rest from 1); throws
// BadUsage for anything else.
int IdArgument(const QString& word, int lowest = 1);

// Registers "status" and "quit"; quit is called after the answer has been sent.
void AddNodeCommands(ControlCommands& commands, std::function<void()> quit);
// "nodes [N]", "add-node ADDR:PORT", "blocked".
void AddNodeCacheCommands(ControlCommands& commands);
// "connections", "query TEXT".
void AddGnutellaCommands(ControlCommands& commands);
// "shares", "add-share", "modify-share", "remove-share", "library", "file-types", "stealth".
void AddSharingCommands(ControlCommands& commands);
// "uploads", "upload-chart".
void AddUploadCommands(ControlCommands& commands);
// "recent-downloads".
void AddRecentDownloadCommands(ControlCommands& commands);
// "add-search", "modify-search ID", "copy-search ID", "stop-search ID", "searches",
// "results ID", "exclude ID R", "excluded", "clear-excluded".
void AddSearchCommands(ControlCommands& commands);
// "download SEARCH RESULT" (through startFromSearch), "downloads", "download-sources ID",
// "cancel ID", "cleanup 0..4", "clear-completed".
void AddDownloadCommands(ControlCommands& commands, SearchResultDownload startFromSearch);
// "processes".
void AddProcessCommands(ControlCommands& commands);
// "vorp-nodes", "add-vorp-node ADDR:PORT", "vorp-connections", "recent-files".
void AddVorpCommands(ControlCommands& commands);
