#pragma once
// A download's range list: ranges that never overlap and together cover the whole file,
// each with its state. Never saved; rebuilt from the cache files.
#include "core/Data.h"
#include "downloads/CacheFiles.h"

#include <vector>

class TDownload;

enum BlockStates : uint8_t {
    BlockMissing = 0,
    BlockFetching = 1,
    BlockUnconfirmed = 2, // a ".VCV" file
    BlockConfirmed = 3    // a ".VCF" file
};

class TDownloadBlock : public TData {
public:
    TDownloadBlock(int32_t start, int32_t end, uint8_t state);

    int32_t BlockStart;
    int32_t BlockEnd; // inclusive
    uint8_t BlockState;
};

class TDownloadBlockLst : public TData {
public:
    // Builds the ranges from the download's pieces in the cache directory.
    explicit TDownloadBlockLst(TDownload* download);
    // The same from pieces already listed.
    TDownloadBlockLst(TDownload* download, const std::vector<CachedPiece>& pieces);

    TDownload* Download;

    // Carves the existing ranges so that none overlaps start..end, then appends the new one.
    // An empty range (end before start) changes nothing.
    void InsertRange(int32_t start, int32_t end, uint8_t state);
    void MarkMissing(int32_t start, int32_t end) { InsertRange(start, end, BlockMissing); }
    void MarkFetching(int32_t start, int32_t end) { InsertRange(start, end, BlockFetching); }
    void MarkUnconfirmed(int32_t start, int32_t end) { InsertRange(start, end, BlockUnconfirmed); }
    void MarkConfirmed(int32_t start, int32_t end) { InsertRange(start, end, BlockConfirmed); }

    // True when every range is present (state 2 or 3). count: the lengths of the ranges
    // walked, in list order, up to the first one that is not present.
    bool AllPresent(int64_t& count) const;
    bool HasConfirmed() const;
    // A 1024-byte probe inside a confirmed range, chosen at random: its offset and the full
    // path of its temporary file; -1 when no confirmed range holds 1024 bytes.
    int32_t ChooseProbeRange(std::string& tempFile);

    // The ranges in list order.
    std::vector<const TDownloadBlock*> Ranges() const;

private:
    void BuildBlocks(const std::vector<CachedPiece>& pieces);
};
