#include "downloads/BlockChoice.h"

#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"

namespace {
constexpr int32_t SmallestChunk = 1048576;
constexpr int32_t LargestChunk = 10485760;
// A run at most this much longer than a chunk is fetched whole.
constexpr int32_t ChunkSlack = 1024;
} // namespace

int32_t NextMissingStart(TDownload& download, int32_t from) {
    int32_t lowest = -1;
    for (const TDownloadBlock* range : download.GetBlocks().Ranges())
        if (range->BlockState == BlockMissing && range->BlockStart >= from &&
            (lowest < 0 || range->BlockStart < lowest))
            lowest = range->BlockStart;
    return lowest;
}

int32_t ChunkSize(int32_t fileSize) {
    const int32_t tenth = fileSize / 10;
    if (tenth < SmallestChunk) return SmallestChunk;
    if (tenth > LargestChunk) return LargestChunk;
    return tenth;
}

// The run ends before the next range that is not missing. A range starting right at the
// current end counts too, so the run never takes in a byte that is present or in flight.
int32_t ChooseRangeEnd(TDownload& download, int32_t start) {
    if (start < 0) return -1;
    int32_t end = download.FileSize - 1;
    for (const TDownloadBlock* range : download.GetBlocks().Ranges())
        if (range->BlockState != BlockMissing && range->BlockStart > start &&
            range->BlockStart <= end)
            end = range->BlockStart - 1;
    const int32_t chunk = ChunkSize(download.FileSize);
    if (int64_t(chunk) + ChunkSlack < int64_t(end) - start) return start + chunk - 1;
    return end;
}
