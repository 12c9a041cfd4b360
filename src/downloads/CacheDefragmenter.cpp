#include "downloads/CacheDefragmenter.h"

#include "core/Globals.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadById.h"
#include "downloads/PieceIO.h"
#include "platform/Files.h"

#include <climits>

bool tCacheDefragmenter::DefragNext() {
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
    // The second piece goes only when the first holds its bytes on the disk.
    if (!AppendWholeFile(first, second)) return false;
    DeleteFile(second);
    const int64_t end = int64_t(parsed.start) + f + g - 1;
    download->GetBlocks().MarkConfirmed(
        parsed.start, end >= download->FileSize ? download->FileSize - 1 : int32_t(end));
    return true;
}
