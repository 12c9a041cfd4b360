#include "downloads/DownloadBlockLst.h"

#include "downloads/CacheFileName.h"
#include "downloads/Download.h"
#include "platform/Random.h"

namespace {
constexpr uint8_t BlockTag = 7;
constexpr int32_t ProbeLength = 1024;
constexpr int32_t LastProbeCounter = 100000;
// Each later qualifying range replaces the one taken with odds of one in this.
constexpr uint32_t ProbeReplaceOdds = 5;

int32_t ProbeCounter = 0;

TDownloadBlock* BlockOf(TData* child) {
    return static_cast<TDownloadBlock*>(child);
}
const TDownloadBlock* BlockOf(const TData* child) {
    return static_cast<const TDownloadBlock*>(child);
}
} // namespace

TDownloadBlock::TDownloadBlock(int32_t start, int32_t end, uint8_t state)
    : BlockStart(start), BlockEnd(end), BlockState(state) {
    Tag = BlockTag;
    RefreshEnabled = false;
}

TDownloadBlockLst::TDownloadBlockLst(TDownload* download)
    : TDownloadBlockLst(download, CachedPieces(download->CachePrefix())) {}

TDownloadBlockLst::TDownloadBlockLst(TDownload* download, const std::vector<CachedPiece>& pieces)
    : Download(download) {
    Tag = BlockTag;
    RefreshEnabled = false;
    BuildBlocks(pieces);
}

void TDownloadBlockLst::BuildBlocks(const std::vector<CachedPiece>& pieces) {
    const int32_t last = Download->FileSize - 1;
    InsertRange(0, last, BlockMissing);
    // Confirmed pieces first, then unconfirmed ones over them. A piece that reaches past the
    // end of the file counts only up to the end, so the ranges keep covering the file.
    for (const bool confirmed : {true, false})
        for (const CachedPiece& piece : pieces) {
            if (piece.confirmed != confirmed || piece.size <= 0 || piece.start > last) continue;
            const int64_t end = int64_t(piece.start) + piece.size - 1;
            InsertRange(piece.start, end > last ? last : int32_t(end),
                        confirmed ? BlockConfirmed : BlockUnconfirmed);
        }
}

// Each overlapping range is cut back once and then overlaps no longer, and the piece split
// off an enclosing range lies outside the new one, so one walk does what restarting the walk
// after every change would do.
void TDownloadBlockLst::InsertRange(int32_t start, int32_t end, uint8_t state) {
    if (end < start) return;
    TData* child = FirstChild;
    while (child) {
        TDownloadBlock* range = BlockOf(child);
        child = child->Next;
        const int32_t c = range->BlockStart;
        const int32_t b = range->BlockEnd;
        if (end < c || b < start) continue;
        if (c >= start && b <= end) {
            delete range;
        } else if (c < start && b <= end) {
            range->BlockEnd = start - 1;
        } else if (c >= start) {
            range->BlockStart = end + 1;
        } else {
            range->BlockEnd = start - 1;
            AddChild(new TDownloadBlock(end + 1, b, range->BlockState));
        }
    }
    AddChild(new TDownloadBlock(start, end, state));
}

bool TDownloadBlockLst::AllPresent(int64_t& count) const {
    count = 0;
    for (const TData* child = FirstChild; child; child = child->Next) {
        const TDownloadBlock* range = BlockOf(child);
        if (range->BlockState != BlockUnconfirmed && range->BlockState != BlockConfirmed)
            return false;
        count += int64_t(range->BlockEnd) - range->BlockStart + 1;
    }
    return true;
}

bool TDownloadBlockLst::HasConfirmed() const {
    for (const TData* child = FirstChild; child; child = child->Next)
        if (BlockOf(child)->BlockState == BlockConfirmed) return true;
    return false;
}

int32_t TDownloadBlockLst::ChooseProbeRange(std::string& tempFile) {
    const TDownloadBlock* taken = nullptr;
    for (const TData* child = FirstChild; child; child = child->Next) {
        const TDownloadBlock* range = BlockOf(child);
        if (range->BlockState != BlockConfirmed || range->BlockEnd - range->BlockStart <= 1022)
            continue;
        if (!taken || Random::Below(ProbeReplaceOdds) == 0) taken = range;
    }
    if (!taken) return -1;
    const int32_t length = taken->BlockEnd - taken->BlockStart + 1;
    const int32_t offset =
        taken->BlockStart + int32_t(Random::Below(uint32_t(length - ProbeLength + 1)));
    if (++ProbeCounter > LastProbeCounter) ProbeCounter = 0;
    tempFile = CacheDirectory() + ProbeName(taken->BlockStart, offset, ProbeCounter);
    return offset;
}

std::vector<const TDownloadBlock*> TDownloadBlockLst::Ranges() const {
    std::vector<const TDownloadBlock*> ranges;
    for (const TData* child = FirstChild; child; child = child->Next)
        ranges.push_back(BlockOf(child));
    return ranges;
}
