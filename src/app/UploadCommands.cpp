// Control commands of the uploads and the upload chart.
#include "app/ControlCommands.h"
#include "gnutella/SpeedStatistics.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/UploadRows.h"

#include <QJsonArray>

namespace {
// Takes no arguments and throws BadUsage for extra ones before it reads anything. The counts are
// cast to double because a JSON number in Qt is one; whole numbers stay exact up to 2^53.
QJsonObject Uploads(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const UploadRow& r : UploadRows())
        items.append(QJsonObject{{"peer", QString::fromStdString(r.peer)},
                                 {"fileIndex", double(r.fileIndex)},
                                 {"fileName", QString::fromStdString(r.fileName)},
                                 {"rangeStart", r.rangeStart},
                                 {"rangeEnd", r.rangeEnd},
                                 {"sent", double(r.sent)},
                                 {"speed", r.speed},
                                 {"state", QString::fromStdString(r.state)}});
    // Stays an empty object while PresentUploadConnections is null, so the answer has the
    // "answers" key either way and a reader must allow for its missing counts.
    QJsonObject answers;
    if (const tPresentUploadConnections* uploads = PresentUploadConnections) {
        const UploadAnswerCounts& a = uploads->Answers;
        answers = {{"admitted", double(a.admitted)},
                   {"notFound", double(a.notFound)},
                   {"rangeRefused", double(a.rangeRefused)},
                   {"busyPeerUploading", double(a.peerUploading)},
                   {"busySlotsTaken", double(a.slotsTaken)},
                   {"busyBandwidthSpent", double(a.bandwidthSpent)}};
    }
    // What the admission rule weighs: bytes per second uploaded over the last 20 seconds.
    return QJsonObject{
        {"items", items}, {"answers", answers}, {"recentRate", UploadMeter.RecentRate()}};
}

// Keeps the order and number of rows that UploadChartCommandRows returns; nothing is sorted or cut
// here, so a change to the length of the chart belongs there and in the help text below.
QJsonObject UploadChart(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const UploadChartRow& r : UploadChartCommandRows())
        items.append(QJsonObject{{"place", r.place},
                                 {"fileSize", r.fileSize},
                                 {"uploadedBytes", r.uploadedBytes},
                                 {"timesUploaded", r.timesUploaded},
                                 {"path", QString::fromStdString(r.fullPath)}});
    return QJsonObject{{"items", items}};
}
} // namespace

// Both handlers are plain functions without captured state. They look up the rows and
// PresentUploadConnections anew at each call, so registering them does not need the uploads to
// exist yet.
void AddUploadCommands(ControlCommands& commands) {
    commands.Add({"uploads", "", "the running uploads and how requests were answered"}, Uploads);
    commands.Add({"upload-chart", "", "the 20 files uploaded most"}, UploadChart);
}
