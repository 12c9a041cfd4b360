// Control commands of the downloads.
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Format.h"
#include "downloads/DPT_Download.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"

#include <QJsonArray>

namespace {
QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// The download numbered n (from 1) in list order; none when there is no such download.
TDownload* DownloadAt(const QString& word) {
    bool ok = false;
    const int n = word.toInt(&ok);
    if (!ok || n < 1 || !Branches.downloads) return nullptr;
    TData* child = Branches.downloads->FirstChild;
    for (int i = 1; child && i < n; ++i)
        child = child->Next;
    return static_cast<TDownload*>(child);
}

int NumberOf(const TDownload* download) {
    int n = 1;
    for (const TData* child = Branches.downloads->FirstChild; child; child = child->Next, ++n)
        if (child == download) return n;
    return 0;
}

QJsonObject Downloads(const QStringList& args) {
    if (!args.isEmpty()) return ErrorAnswer("downloads takes no arguments");
    QJsonArray items;
    if (Branches.downloads)
        for (TData* child = Branches.downloads->FirstChild; child; child = child->Next) {
            const auto* d = static_cast<TDownload*>(child);
            items.append(QJsonObject{{"id", d->Id},
                                     {"fileName", Text(d->FileName)},
                                     {"fileSize", d->FileSize},
                                     {"downloaded", d->Downloaded},
                                     {"state", d->State},
                                     {"speed", d->GetSpeed()},
                                     {"usableNodes", d->UsableNodeCount()},
                                     {"busyNodes", d->BusyNodeCount()},
                                     {"directory", Text(d->Directory)},
                                     {"hash", Text(d->Hash)}});
        }
    return QJsonObject{{"items", items}};
}

QJsonObject DownloadSources(const QStringList& args) {
    if (args.size() != 1) return ErrorAnswer("usage: download-sources N");
    const TDownload* download = DownloadAt(args[0]);
    if (!download) return ErrorAnswer("no download " + args[0]);
    QJsonArray items;
    for (const TData* child = download->FirstChild; child; child = child->Next) {
        const auto* n = static_cast<const TDownload_Node*>(child);
        items.append(QJsonObject{{"address", Text(UnpadAddress(n->Address))},
                                 {"port", n->Port},
                                 {"fileIndex", n->FileIndex},
                                 {"nodeFileName", Text(n->NodeFileName)},
                                 {"quality", n->Quality},
                                 {"connectionKind", n->ConnectionKind},
                                 {"attemptScore", n->AttemptScore},
                                 {"retryAfter", IsoDateTime(n->RetryAfter)},
                                 {"userAgent", Text(n->UserAgent)},
                                 {"hash", Text(n->AnnouncedHash)}});
    }
    return QJsonObject{{"items", items}};
}

QJsonObject Cancel(const QStringList& args) {
    if (args.size() != 1) return ErrorAnswer("usage: cancel N");
    TDownload* download = DownloadAt(args[0]);
    if (!download) return ErrorAnswer("no download " + args[0]);
    download->CancelDownload();
    return OkAnswer();
}

QJsonObject Cleanup(const QStringList& args) {
    bool ok = false;
    const int choice = args.size() == 1 ? args[0].toInt(&ok) : -1;
    if (!ok || choice < 0 || choice > 4) return ErrorAnswer("usage: cleanup 0..4");
    const int cancelled = Branches.downloads ? Branches.downloads->CleanupDownloads(choice) : 0;
    QJsonObject answer = OkAnswer();
    answer["cancelled"] = cancelled;
    return answer;
}

QJsonObject ClearCompleted(const QStringList& args) {
    if (!args.isEmpty()) return ErrorAnswer("clear-completed takes no arguments");
    if (Branches.downloads) Branches.downloads->ClearCompleted();
    return OkAnswer();
}
} // namespace

void AddDownloadCommands(ControlCommands& commands, SearchResultDownload startFromSearch) {
    commands.Add("download", [start = std::move(startFromSearch)](const QStringList& args) {
        bool searchOk = false, resultOk = false;
        const int search = args.size() == 2 ? args[0].toInt(&searchOk) : 0;
        const int result = args.size() == 2 ? args[1].toInt(&resultOk) : 0;
        if (!searchOk || !resultOk) return ErrorAnswer("usage: download SEARCH RESULT");
        if (!start) return ErrorAnswer("searches cannot start downloads in this build");
        std::string error;
        const TDownload* download = start(search, result, error);
        if (!download && error.empty())
            error =
                Branches.downloads && Branches.downloads->ChildCount >= tDPTDownload::MaxDownloads
                    ? "Maximum number of downloads reached"
                    : "no download started";
        if (!download) return ErrorAnswer(Text(error));
        QJsonObject answer = OkAnswer();
        answer["id"] = NumberOf(download);
        return answer;
    });
    commands.Add("downloads", Downloads);
    commands.Add("download-sources", DownloadSources);
    commands.Add("cancel", Cancel);
    commands.Add("cleanup", Cleanup);
    commands.Add("clear-completed", ClearCompleted);
}
