/*
 * Decides which sources of a download are contacted, which bytes each one fetches and what follows
 * when a fetch ends. The walk over the sources opens block fetches or probes; a block range is
 * marked as fetching before its connection opens, so that it is not handed out twice as missing.
 * Running connections call back to account bytes and claim following pieces, and their destructor
 * reports the end, upon which the file is merged or compared and the source becomes idle or is
 * deleted. The other methods add and number downloads, search for sources and clear away cancelled
 * downloads and stale cache files.
 */
#include "downloads/DPT_Download.h"

#include "gnutella/GnuQueryRepeat.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "downloads/BlockChoice.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/ConnectionDownload.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadDriverHooks.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadLinks.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "downloads/MergeFetchedBlock.h"
#include "downloads/PresentDownloadConnections.h"
#include "gnutella/Connection.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "sharing/DPT_SharedFile.h"

#include <algorithm>
#include <memory>

tDPTDownload* DPTDownload = nullptr;
DownloadDriverHooks DriverHook;

namespace {
constexpr int32_t LastDownloadId = 999999;
constexpr int32_t ProbeLength = 1024;
constexpr uint32_t RedrawOdds = 10;
constexpr double AddressCheckInterval = 10 * Clock::OneMinute;
constexpr double SourceSearchInterval = 10 * Clock::OneSecond;
// A text goes to the same connection at most once in this time.

TDownload* DownloadOf(TDownload_Node& source) {
    return dynamic_cast<TDownload*>(source.Parent);
}

size_t ConnectionCount() {
    return PresentDownloadConnections ? PresentDownloadConnections->Items.size() : 0;
}

// Both the source's own rest and the pace of its address must allow a request; without a
// connection list only the rest counts.
bool MayRequest(const TDownload_Node& source, double now) {
    return source.RetryAfter < now &&
           (!PresentDownloadConnections ||
            PresentDownloadConnections->Pace.MayRequest(source.Address, now));
}

// The sources in the walk order: the reverse of the download's mode-1 sort (lowest
// AttemptScore first; then bad, trusted, untested; then the oldest).
std::vector<TDownload_Node*> WalkOrder(TDownload& download) {
    std::vector<TDownload_Node*> nodes;
    nodes.reserve(size_t(download.ChildCount));
    for (TData* child = download.FirstChild; child; child = child->Next)
        nodes.push_back(static_cast<TDownload_Node*>(child));
    std::stable_sort(nodes.begin(), nodes.end(), [&](const TData* a, const TData* b) {
        return download.CompareChildren(1, a, b);
    });
    // Equal nodes keep their list order in the stable sort, so the reversal turns it round: A, B
    // of equal rank come out as B, A.
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

TDownload* FindDownloadById(int32_t id) {
    if (!Branches.downloads) return nullptr;
    for (TData* child = Branches.downloads->FirstChild; child; child = child->Next) {
        auto* download = static_cast<TDownload*>(child);
        if (download->Id == id) return download;
    }
    return nullptr;
}

// Only the name is folded to upper case, so the wildcard must be given in upper case, with ? for
// any one character. For ".VC?" the name "a.vc1" matches and "a.vcx2" does not.
bool HasExtension(const std::string& name, std::string_view wildcard) {
    if (name.size() < wildcard.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - wildcard.size());
    for (size_t i = 0; i < wildcard.size(); ++i) {
        char c = tail[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (wildcard[i] != '?' && wildcard[i] != c) return false;
    }
    return true;
}

// The number in the first six characters; -1 when the name does not start with a digit.
int32_t LeadingNumber(const std::string& name) {
    // Starting at -1 tells a name without digits from the number 0: "000000-x" gives 0, "12ab"
    // gives 12 and "ab" gives -1. Six digits cannot overflow an int32_t.
    int32_t number = -1;
    for (size_t i = 0; i < name.size() && i < PrefixLength; ++i) {
        if (name[i] < '0' || name[i] > '9') break;
        number = (number < 0 ? 0 : number * 10) + (name[i] - '0');
    }
    return number;
}
} // namespace

tDPTDownload::tDPTDownload() {
    DPTDownload = this;
}

tDPTDownload::~tDPTDownload() {
    // Another instance may have taken the global since; it is then left in place.
    if (DPTDownload == this) DPTDownload = nullptr;
}

TDownload* tDPTDownload::StartDownloadFromResult(const DownloadRequest& request) {
    auto download = std::make_unique<TDownload>();
    download->SetFileName(request.fileName);
    download->FileSize = request.fileSize;
    download->Directory = request.directory;
    download->Hash = request.hash;
    download->LibraryIndex = DPTSharedFile ? int32_t(DPTSharedFile->AllocateIndex()) : 0;
    // The sources come first: the save that follows the addition must hold them.
    for (const DownloadSource& source : request.sources) {
        // Unacceptable addresses are dropped without a message, so a download may be added with
        // fewer sources than requested, or none.
        if (!DPTValidateIP.IsAcceptable(source.address, true)) continue;
        auto* node = new TDownload_Node;
        node->Address = source.address;
        node->Port = source.port;
        node->FileIndex = source.fileIndex;
        node->Announced = source.announced;
        node->NodeFileName = source.nodeFileName;
        node->AnnouncedHash = source.hash;
        download->AddChild(node);
    }
    // On a refusal the unique_ptr still owns the download and frees it. After success the list
    // holds it, and release gives up ownership so that it is not freed twice.
    if (!AddDownload(download.get())) return nullptr;
    TDownload* added = download.release();
    added->Changed();
    LogInfo(LogArea::Downloads, "download " + std::to_string(added->Id) + " added: " +
                                    added->FileName + ", " + std::to_string(added->FileSize) +
                                    " bytes, " + std::to_string(added->ChildCount) + " sources");
    return added;
}

bool tDPTDownload::AddDownload(TDownload* download) {
    if (!Branches.downloads) return false;
    // Outside the running state neither this limit nor the save below applies.
    if (ApplicationState == ApplicationStates::Running &&
        Branches.downloads->ChildCount >= MaxDownloads) {
        if (UserIO)
            UserIO->Error("Cannot put more downloads", "Maximum number of downloads reached",
                          "You cannot have  more than " + std::to_string(MaxDownloads) +
                              " downloads running at the same time.\r"
                              "This limit is put to ensure a good performance.\r"
                              "High numbers of simultaneous downloads\r"
                              "have a negative impact on the performance.");
        return false;
    }
    Branches.downloads->AddChild(download);
    // Numbered at once: the save names its cache files.
    AssignId(*download);
    if (ApplicationState == ApplicationStates::Running && DownloadHook.saveData)
        DownloadHook.saveData();
    return true;
}

void tDPTDownload::AssignId(TDownload& download) {
    // An id once given is kept, so StartConnections can call this each time without renumbering.
    if (download.Id != -1 || !Branches.downloads) return;
    TDownloadLst& list = *Branches.downloads;
    // After 999999 comes 0, which keeps the number within the six characters that LeadingNumber
    // reads back from a cache file's name.
    if (++list.LastId > LastDownloadId) list.LastId = 0;
    download.Id = list.LastId;
}

void tDPTDownload::StartConnections(TDownload& download) {
    if (download.State != DownloadActive) return;
    // The comparison spares young downloads the look through all blocks. Dividing first keeps the
    // product small: 2000000000 gives 1500000000, while multiplying first would pass the 32-bit
    // range.
    if (download.Downloaded > download.FileSize / 4 * 3 && CheckComplete(download)) return;
    AssignId(download);
    // Until some block is confirmed, untested sources fetch blocks like trusted ones; after that
    // they only get probes.
    const bool confirmed = download.GetBlocks().HasConfirmed();
    const double now = Now();
    int blocks = 0, probes = 0;
    for (TDownload_Node* source : WalkOrder(download)) {
        // A source turned bad here matches neither branch below and is passed over.
        if (!CheckAddress(*source)) source->Quality = QualityBad;
        if (source->ConnectionKind == ConnectionIdle && ConnectionCount() <= ConnectionLimit &&
            MayRequest(*source, now)) {
            if (source->Quality == QualityTrusted ||
                (!confirmed && source->Quality == QualityUntested)) {
                if (blocks < BlockBudget) StartBlockFetch(*source);
                // Counts the attempt even when StartBlockFetch found no range or could not open,
                // so the budget limits tries and not open connections.
                ++blocks;
            } else if (source->Quality == QualityUntested) {
                if (probes < ProbeBudget) StartProbe(*source);
                ++probes;
            }
        }
        if (blocks >= BlockBudget && probes >= ProbeBudget) break;
    }
}

void tDPTDownload::StartBlockFetch(TDownload_Node& source) {
    TDownload* download = DownloadOf(source);
    if (!download) return;
    // Raised before a range is looked for, so a source moves back in the walk order even when
    // there was nothing for it to fetch. StartProbe raises it only once it has a range.
    ++source.AttemptScore;
    int32_t start = NextMissingStart(*download, 0);
    int32_t end = ChooseRangeEnd(*download, start);
    // With nothing left to hand out, the tail of the longest running fetch is taken over; start
    // and end are then set by the split.
    if ((start < 0 || end < 0) && !SplitLongestFetch(*download, start, end)) return;
    TDownloadBlockLst& blocks = download->GetBlocks();
    blocks.MarkFetching(start, end);
    FetchRequest request;
    request.download = download;
    request.source = &source;
    request.kind = FetchKind::Block;
    request.rangeStart = start;
    request.rangeEnd = end;
    request.targetFile =
        CacheDirectory() + TransferName(download->CachePrefix(), start, source.Address);
    // Without this the range would stay marked as fetching with no connection behind it. That
    // holds for a split as well, as the other fetch has already given its tail up.
    if (!OpenFetch(request)) blocks.MarkMissing(start, end);
}

bool tDPTDownload::SplitLongestFetch(TDownload& download, int32_t& start, int32_t& end) {
    tConnectionDownload* longest = nullptr;
    int64_t longestRest = 0;
    for (TData* child = download.FirstChild; child; child = child->Next) {
        auto* source = static_cast<TDownload_Node*>(child);
        tConnectionDownload* c = source->Connection;
        if (source->ConnectionKind != ConnectionBlock || !c || c->ConnState == ConnClosed) continue;
        const int64_t rest = int64_t(c->RangeEnd) + 1 - c->NextByte();
        // Starting from 0 with a strict comparison passes over fetches that have nothing left, and
        // the first of equal ones wins.
        if (rest > longestRest) {
            longest = c;
            longestRest = rest;
        }
    }
    // The half tested is the smaller one, so both parts are at least SmallestSplit long.
    if (!longest || longestRest / 2 < SmallestSplit) return false;
    end = longest->RangeEnd;
    // With NextByte 20000 and RangeEnd 100000 the rest is 80001: the new fetch gets 60001 to
    // 100000, which is 40000 bytes, and the running one keeps 40001. The odd byte stays with the
    // running fetch.
    start = int32_t(longest->NextByte() + longestRest - longestRest / 2);
    // The running connection needs no other notice: ReadSize and TakeBody look at RangeEnd each
    // time and stop at the new end.
    longest->RangeEnd = start - 1;
    return true;
}

bool tDPTDownload::ClaimNextPiece(TDownload_Node& source, int32_t start, int32_t& end,
                                  std::string& tempFile) {
    TDownload* download = DownloadOf(source);
    if (!download || download->State != DownloadActive || start >= download->FileSize ||
        NextMissingStart(*download, start) != start)
        return false;
    end = ChooseRangeEnd(*download, start);
    if (end < start) return false;
    // All tests come before this mark, so a refused claim leaves the block list as it was. The
    // caller sets its own range from end and tempFile.
    download->GetBlocks().MarkFetching(start, end);
    tempFile = CacheDirectory() + TransferName(download->CachePrefix(), start, source.Address);
    return true;
}

namespace {
EndedBlockFetch EndedFetch(TDownload_Node& source, int32_t rangeStart, int32_t bytesWritten,
                           int64_t fileSize, const std::string& tempFile, int32_t rangeEnd) {
    EndedBlockFetch fetch;
    fetch.source = &source;
    fetch.rangeStart = rangeStart;
    fetch.rangeEnd = rangeEnd;
    fetch.bytesWritten = bytesWritten;
    fetch.tempSize = fileSize;
    fetch.tempFile = tempFile;
    return fetch;
}
} // namespace

void tDPTDownload::PieceFetched(TDownload_Node& source, int32_t rangeStart, int32_t bytesWritten,
                                int64_t fileSize, const std::string& tempFile, int32_t rangeEnd) {
    const EndedBlockFetch fetch =
        EndedFetch(source, rangeStart, bytesWritten, fileSize, tempFile, rangeEnd);
    // An exception must not travel up into the connection, which is about to go on into its next
    // piece. For the same reason the source keeps its kind and its connection here, unlike in
    // ConnectionEnded.
    try {
        MergeFetchedBlock(fetch);
    } catch (...) {
        // The file stays for the clean-up at the next start.
    }
}

void tDPTDownload::StartProbe(TDownload_Node& source) {
    TDownload* download = DownloadOf(source);
    if (!download) return;
    FetchRequest request;
    // The call also fills in the target file. A negative offset means that there is nothing to
    // probe, and the source's score stays as it is.
    const int32_t offset = download->GetBlocks().ChooseProbeRange(request.targetFile);
    if (offset < 0) return;
    ++source.AttemptScore;
    request.download = download;
    request.source = &source;
    request.kind = FetchKind::Probe;
    request.rangeStart = offset;
    // The end is inclusive: offset 4096 gives 4096 to 5119, which is 1024 bytes.
    request.rangeEnd = offset + ProbeLength - 1;
    OpenFetch(request);
}

void tDPTDownload::AccountBytes(TDownload_Node& source, int32_t bytes) {
    // Probes and verifications fetch bytes to compare, not to add to the file, so they must not
    // move the progress or the speed.
    if (source.ConnectionKind != ConnectionBlock) return;
    TDownload* download = DownloadOf(source);
    if (!download) return;
    if (download->Speed) download->Speed->Add(bytes);
    download->Downloaded += bytes;
    // About one call in ten redraws, as this runs for every chunk of body data.
    if (Random::Below(RedrawOdds) == 0) download->Changed();
    DownloadMeter.Add(bytes);
}

bool tDPTDownload::CheckComplete(TDownload& download) {
    int64_t present = 0;
    if (!download.GetBlocks().AllPresent(present)) {
        // The count is only ever raised here: bytes of running fetches are in Downloaded already
        // and may not yet be among the blocks present.
        if (present > download.Downloaded) download.Downloaded = int32_t(present);
        return false;
    }
    // The state changes before the hook runs, so a further check, even one made from within the
    // hook, does not start completion again.
    if (download.State != DownloadFinishing && download.State != DownloadCompleted) {
        download.State = DownloadFinishing;
        download.Downloaded = download.FileSize;
        if (DriverHook.completeDownload) DriverHook.completeDownload(download);
    }
    return true;
}

void tDPTDownload::ConnectionEnded(TDownload_Node& source, int32_t rangeStart, bool notFound,
                                   int32_t bytesWritten, int64_t fileSize,
                                   const std::string& tempFile, int32_t rangeEnd) {
    source.Connection = nullptr;
    // A start of -1 stands for no range, so there is no file to merge or compare.
    if (rangeStart != -1) {
        const EndedBlockFetch fetch =
            EndedFetch(source, rangeStart, bytesWritten, fileSize, tempFile, rangeEnd);
        // This runs inside the connection's destructor, where an escaping exception would end the
        // program.
        try {
            switch (source.ConnectionKind) {
            case ConnectionBlock:
                MergeFetchedBlock(fetch);
                break;
            case ConnectionProbe:
                CompareProbe(fetch);
                break;
            case ConnectionVerification:
                CompareVerification(fetch);
                break;
            default:
                break;
            }
        } catch (...) {
            // The files stay for the clean-up at the next start.
        }
    }
    // A source marked this way is neither set idle nor deleted here.
    if (source.ConnectionKind == ConnectionDestroying) return;
    // Set after the switch, which picks the merge or comparison by the old kind.
    source.ConnectionKind = ConnectionIdle;
    const TDownload* download = DownloadOf(source);
    // The source may be gone after this, so callers must not use their reference again.
    if (notFound || !CheckAddress(source) || (download && download->State == DownloadCancelling))
        delete &source;
}

bool tDPTDownload::CheckAddress(TDownload_Node& source) {
    const double now = Now();
    // The answer is kept for ten minutes, as StartConnections asks for each source it walks over.
    // A change in what counts as acceptable therefore reaches a known source with that delay.
    if (now - source.AddressCheckTime > AddressCheckInterval) {
        source.AddressValid = DPTValidateIP.IsAcceptable(source.Address, false);
        source.AddressCheckTime = now;
    }
    return source.AddressValid;
}

void tDPTDownload::SetCancelling(TDownload& download) {
    download.SetCancelling();
}

int tDPTDownload::ActiveCount() const {
    int count = 0;
    if (!Branches.downloads) return 0;
    for (TData* child = Branches.downloads->FirstChild; child; child = child->Next)
        if (static_cast<TDownload*>(child)->GetSpeed() > 0) ++count;
    return count;
}

bool tDPTDownload::SearchSources() {
    if (ApplicationState != ApplicationStates::Running || !Branches.downloads) return false;
    const int32_t count = Branches.downloads->ChildCount;
    if (count == 0) return false;
    // Each call tries one download picked at random, so a call can come to nothing although
    // another download is due.
    TDownload* download = Branches.downloads->DownloadAt(Random::Below(uint32_t(count)));
    if (!download) return false;
    const double now = Now();
    if (now - download->LastSourceSearch <= SourceSearchInterval) return false;
    // Set before the text is looked at: an empty name uses up the interval and still returns true.
    download->LastSourceSearch = now;
    const std::string& text = Random::Below(2) == 0 ? download->ShortName : download->FileName;
    if (!text.empty()) SendQueryUnrepeated(text);
    return true;
}

bool tDPTDownload::RemoveCancelled() {
    if (ApplicationState != ApplicationStates::Running || !Branches.downloads) return false;
    bool removed = false;
    const std::string directory = CacheDirectory();
    TData* child = Branches.downloads->FirstChild;
    while (child) {
        auto* download = static_cast<TDownload*>(child);
        // A cancelled download stays until none of its nodes is busy.
        if (download->State != DownloadCancelling || download->BusyNodeCount() != 0) {
            child = child->Next;
            continue;
        }
        if (download->Id >= 0 && !directory.empty()) {
            // The dash ends the prefix, so that files whose longer prefix merely begins with the
            // same characters are spared.
            const std::string prefix = download->CachePrefix() + "-";
            for (const DirectoryEntry& entry : ListDirectory(directory))
                if (!entry.isDir && entry.name.compare(0, prefix.size(), prefix) == 0)
                    DeleteFile(directory + entry.name);
        }
        delete download;
        removed = true;
        // The deleted download can no longer lead to its neighbour, so the walk begins again. It
        // ends, because each restart follows a removal.
        child = Branches.downloads->FirstChild;
    }
    return removed;
}

void tDPTDownload::CleanCacheAtStart() {
    const std::string directory = CacheDirectory();
    if (directory.empty()) return;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        if (entry.isDir) continue;
        const std::string path = directory + entry.name;
        if (HasExtension(entry.name, ".VC?")) {
            // The downloads must be in the list before this runs; otherwise no id is found and
            // every file with this ending is deleted. A file stays only when its number belongs to
            // a listed download and it is not empty.
            const int32_t id = LeadingNumber(entry.name);
            if (id < 0 || !FindDownloadById(id) || entry.size == 0) DeleteFile(path);
        } else if (HasExtension(entry.name, ".VT?") || HasExtension(entry.name, ".GET")) {
            // Files with these endings go whatever download they belong to.
            DeleteFile(path);
        }
    }
}
