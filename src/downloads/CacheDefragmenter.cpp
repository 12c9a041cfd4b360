#include "downloads/CacheDefragmenter.h"

#include "core/Globals.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadById.h"
#include "platform/Files.h"

#include <chrono>
#include <climits>

tCacheDefragmenter::~tCacheDefragmenter() {
    FinishJoin();
}

bool tCacheDefragmenter::DefragNext() {
    if (!JoinSettled()) return false;
    if (ApplicationState != ApplicationStates::Running) return false;
    if (SearchEnded) {
        found_.clear();
        next_ = 0;
        const std::string directory = CacheDirectory();
        if (!directory.empty())
            for (const DirectoryEntry& entry : ListDirectory(directory)) {
                CacheName parsed;
                if (!entry.isDir && ParseCacheName(entry.name, parsed) &&
                    parsed.kind == CacheKind::Confirmed)
                    found_.push_back(entry.name);
            }
        SearchEnded = false;
        return false;
    }
    const bool joined = next_ < found_.size() && JoinWithNext(found_[next_++]);
    if (next_ >= found_.size()) SearchEnded = true;
    return joined;
}

void tCacheDefragmenter::FinishJoin() {
    if (pending_) Settle(pending_->synced.get());
}

bool tCacheDefragmenter::JoinSettled() {
    if (!pending_) return true;
    if (pending_->synced.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    Settle(pending_->synced.get());
    return true;
}

void tCacheDefragmenter::Settle(bool synced) {
    const PendingJoin join = std::move(*pending_);
    pending_.reset();
    // Without the sync the first piece goes back to what it was, and the second keeps its
    // bytes. A second piece that is no longer the file joined (the download's pieces were
    // dropped and fetched again meanwhile) stays too.
    if (!synced) {
        CutFile(join.first, join.firstSize);
        return;
    }
    if (join.secondFile.IsAt(join.second)) DeleteFile(join.second);
}

bool tCacheDefragmenter::JoinWithNext(const std::string& name) {
    CacheName parsed;
    if (!ParseCacheName(name, parsed) || parsed.kind != CacheKind::Confirmed) return false;
    TDownload* download = DownloadByPrefix(parsed.prefix);
    if (!download || download->State != DownloadActive) return false;
    const std::string first = CacheDirectory() + name;
    if (!FileExists(first)) return false; // joined to the piece before it in this walk
    const int64_t f = FileSizeOf(first);
    if (f <= 0 || f > MaxFirstPiece || parsed.start + f > INT32_MAX) return false;
    const std::string second =
        CacheDirectory() + ConfirmedName(parsed.prefix, int32_t(parsed.start + f));
    if (!FileExists(second)) return false;
    const int64_t g = FileSizeOf(second);
    if (g > MaxSecondPiece) return false;
    // Held until it is removed, so that a file that takes its name meanwhile is not.
    HeldFile secondFile(second);
    if (!secondFile.IsOpen()) return false;
    auto writer = std::make_unique<PieceWriter>();
    if (!AppendWholeFile(*writer, first, second)) return false;
    std::future<bool> synced = OnDiskThread([w = writer.get()] { return w->SyncAndClose(); });
    pending_ =
        PendingJoin{first, second, f, std::move(secondFile), std::move(writer), std::move(synced)};
    const int64_t end = int64_t(parsed.start) + f + g - 1;
    download->GetBlocks().MarkConfirmed(
        parsed.start, end >= download->FileSize ? download->FileSize - 1 : int32_t(end));
    return true;
}
