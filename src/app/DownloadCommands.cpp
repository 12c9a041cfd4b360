// Control commands of the downloads. A download is named by its Id, the number that also
// names its cache files: it stays while the download lives, also over a restart.
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Format.h"
#include "downloads/DPT_Download.h"
#include "downloads/Download.h"
#include "downloads/DownloadById.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"

#include <QJsonArray>
#include <cmath>

namespace {
QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Looks up the download for an id word and throws when there is none, so callers get a reference
// they can use without a null check.
TDownload& DownloadNamed(const QString& word) {
    TDownload* download = DownloadById(IdArgument(word, 0));
    if (!download) throw std::runtime_error("no download " + word.toStdString());
    return *download;
}

// The switch has no default, so a value outside the four named states falls through to "unknown"
// instead of being shown as one of them.
QString StateText(uint8_t state) {
    switch (state) {
    case DownloadActive:
        return "active";
    case DownloadCancelling:
        return "cancelling";
    case DownloadFinishing:
        return "writing file";
    case DownloadCompleted:
        return "completed";
    }
    return "unknown";
}

QString QualityText(uint8_t quality) {
    switch (quality) {
    case QualityUntested:
        return "untested";
    case QualityTrusted:
        return "trusted";
    case QualityBad:
        return "bad";
    }
    return "unknown";
}

QString ConnectionKindText(uint8_t kind) {
    switch (kind) {
    case ConnectionIdle:
        return "idle";
    case ConnectionBlock:
        return "fetching a piece";
    case ConnectionProbe:
        return "probing";
    case ConnectionVerification:
        return "verifying";
    case ConnectionDestroying:
        return "closing";
    }
    return "unknown";
}

// Builds one row of the "downloads" list. "speed" is whatever GetSpeed reports in any state, while
// "rate" is forced to 0 unless the download is active, so a cancelling or finished download shows
// no progress per second.
QJsonObject DownloadJson(const TDownload& d) {
    const double rate = d.State == DownloadActive ? d.GetSpeed() : 0;
    // Both sizes become double before the subtraction, so the difference is taken in floating
    // point and not in the integer type of the fields.
    const double left = double(d.FileSize) - double(d.Downloaded);
    // A completed download has 0 seconds left. Otherwise the rest is divided by the rate and
    // rounded up: 1000 bytes left at 300 per second give 3.33, reported as 4. With no rate there
    // is nothing to divide by, and -1 stands for an unknown time; the human form prints a negative
    // time as "-".
    const double secondsLeft = d.State == DownloadCompleted ? 0
                               : rate > 0                   ? std::ceil(left / rate)
                                                            : -1;
    // percentDone is cut down to a tenth, not rounded, so 100 does not appear early: 1999 of 2000
    // bytes give 999.5, floored to 999, shown as 99.9. A file size of 0 skips the division and
    // gives 0. The state goes out both as number and as text, for programs and for people.
    return QJsonObject{
        {"id", d.Id},
        {"fileName", Text(d.FileName)},
        {"fileSize", d.FileSize},
        {"downloaded", d.Downloaded},
        {"percentDone", d.FileSize > 0 ? std::floor(1000.0 * d.Downloaded / d.FileSize) / 10 : 0.0},
        {"state", d.State},
        {"stateText", StateText(d.State)},
        {"speed", d.GetSpeed()},
        {"rate", rate},
        {"secondsLeft", secondsLeft},
        {"usableNodes", d.UsableNodeCount()},
        {"busyNodes", d.BusyNodeCount()},
        {"directory", Text(d.Directory)},
        {"hash", Text(d.Hash)},
    };
}

// Walks the children of the downloads branch in list order. Without that branch the answer is an
// empty list, not an error.
QJsonObject Downloads(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Branches.downloads)
        for (TData* child = Branches.downloads->FirstChild; child; child = child->Next)
            items.append(DownloadJson(*static_cast<TDownload*>(child)));
    return QJsonObject{{"items", items}};
}

// Lists the children of one download. An unknown id ends in the exception from DownloadNamed,
// before any row is built.
QJsonObject DownloadSources(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    const TDownload& download = DownloadNamed(args[0]);
    QJsonArray items;
    for (const TData* child = download.FirstChild; child; child = child->Next) {
        // The cast is unchecked: it relies on a download having only TDownload_Node children, so a
        // child of another type in this list would be misread here.
        const auto* n = static_cast<const TDownload_Node*>(child);
        // Addresses are stored padded and are unpadded for the answer. Quality and connection kind
        // appear as raw number and as text, so a value without a name can still be told from the
        // number.
        items.append(QJsonObject{{"address", Text(UnpadAddress(n->Address))},
                                 {"port", n->Port},
                                 {"fileIndex", n->FileIndex},
                                 {"nodeFileName", Text(n->NodeFileName)},
                                 {"quality", n->Quality},
                                 {"qualityText", QualityText(n->Quality)},
                                 {"connectionKind", n->ConnectionKind},
                                 {"connectionKindText", ConnectionKindText(n->ConnectionKind)},
                                 {"attemptScore", n->AttemptScore},
                                 {"retryAfter", IsoDateTime(n->RetryAfter)},
                                 {"userAgent", Text(n->UserAgent)},
                                 {"hash", Text(n->AnnouncedHash)}});
    }
    return QJsonObject{{"items", items}};
}

// Answers ok once CancelDownload has returned; the result says nothing about how far the
// cancelling has got. The "downloads" command shows the state afterwards.
QJsonObject Cancel(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    DownloadNamed(args[0]).CancelDownload();
    return OkAnswer();
}

// Takes one choice from 0 to 4 and answers with the number that CleanupDownloads returned, or 0
// when there is no downloads branch.
QJsonObject Cleanup(const QStringList& args) {
    bool ok = false;
    // With no argument or several, ok stays false and the usage error follows. "abc" fails the
    // same way in toInt, while "5" parses but is refused by the range check below.
    const int choice = args.size() == 1 ? args[0].toInt(&ok) : -1;
    if (!ok || choice < 0 || choice > 4) throw BadUsage{};
    const int cancelled = Branches.downloads ? Branches.downloads->CleanupDownloads(choice) : 0;
    QJsonObject answer = OkAnswer();
    answer["cancelled"] = cancelled;
    return answer;
}

// Succeeds also when there is no downloads branch, as there is then nothing to clear.
QJsonObject ClearCompleted(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    if (Branches.downloads) Branches.downloads->ClearCompleted();
    return OkAnswer();
}
} // namespace

// Registers the download commands. startFromSearch is moved into the closure of "download", so the
// command keeps its own callback after this function returns.
void AddDownloadCommands(ControlCommands& commands, SearchResultDownload startFromSearch) {
    commands.Add({"download", "SEARCH RESULT", "start the download of a result; answers its id"},
                 [start = std::move(startFromSearch)](const QStringList& args) {
                     if (args.size() != 2) throw BadUsage{};
                     const int search = IdArgument(args[0]);
                     const int result = IdArgument(args[1]);
                     // The callback may be empty, and calling it then would fail, so this is
                     // tested before use. The argument count and both ids are checked first and so
                     // are reported even without a callback.
                     if (!start)
                         return ErrorAnswer("searches cannot start downloads in this build");
                     std::string error;
                     const TDownload* download = start(search, result, error);
                     // A reason given by the callback wins. Only when it leaves error empty is one
                     // worked out here: a full list, judged by the child count against
                     // MaxDownloads, or else a general refusal.
                     if (!download && error.empty())
                         error = Branches.downloads && Branches.downloads->ChildCount >=
                                                           tDPTDownload::MaxDownloads
                                     ? "Maximum number of downloads reached"
                                     : "the download was refused";
                     if (!download) return ErrorAnswer(Text(error));
                     // The id answered here is the one that "cancel" and "download-sources" take
                     // as their argument.
                     return AddedAnswer(download->Id);
                 });
    commands.Add({"downloads", "", "the downloads with progress, rate and time left"}, Downloads);
    commands.Add({"download-sources", "ID", "the sources of a download"}, DownloadSources);
    commands.Add({"cancel", "ID", "cancel a download"}, Cancel);
    commands.Add({"cleanup", "0..4",
                  "cancel active downloads with no usable source (0), or below 1, 5, 10, 25% done"},
                 Cleanup);
    commands.Add({"clear-completed", "", "remove completed downloads from the list"},
                 ClearCompleted);
}
