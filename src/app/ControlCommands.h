#pragma once
// The control commands of a running node: each takes the words after its name and
// answers one JSON object ({"error": ...} on failure).
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

using ControlHandler = std::function<QJsonObject(const QStringList& args)>;

class TDownload;
// Starts the download of result `result` of search `search` (both numbered from 1); none,
// with the reason, when it cannot.
using SearchResultDownload = std::function<TDownload*(int search, int result, std::string& error)>;

class ControlCommands {
public:
    void Add(const std::string& name, ControlHandler handler);
    QJsonObject Run(const QStringList& words) const;

private:
    std::map<std::string, ControlHandler> handlers_;
};

QJsonObject ErrorAnswer(const QString& text);
QJsonObject OkAnswer();
// A date-time as ISO 8601 text; empty for 0 (never).
QString IsoDateTime(double dateTime);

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
// "add-search", "modify-search N", "copy-search N", "stop-search N", "searches",
// "results N", "exclude N R", "excluded", "clear-excluded".
void AddSearchCommands(ControlCommands& commands);
// "download SEARCH RESULT" (through startFromSearch), "downloads", "download-sources N",
// "cancel N", "cleanup 0..4", "clear-completed".
void AddDownloadCommands(ControlCommands& commands, SearchResultDownload startFromSearch);
// "vorp-nodes", "add-vorp-node ADDR:PORT", "vorp-connections", "recent-files".
void AddVorpCommands(ControlCommands& commands);
