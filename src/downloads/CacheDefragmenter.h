#pragma once
// Joins small confirmed pieces that follow each other, so that a download does not end up
// as too many cache files for its assembly. Walks the cache directory one piece per run,
// again and again. Pieces of a download that is not active are left alone: its assembly
// holds their names.
//
// A join appends the second piece to the first and counts as done at once; the first is
// synced on a thread of its own, and only then is the second piece removed, so that the
// event loop never waits for the disk and a crash at any moment leaves both pieces (see
// CutUnfinishedJoins) or the joined one.
#include "downloads/PieceIO.h"
#include "platform/DiskSync.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tCacheDefragmenter {
public:
    // A piece up to this size takes the piece that follows it ...
    static constexpr int64_t MaxFirstPiece = 15 * 1024 * 1024;
    // ... when that one is no larger than this.
    static constexpr int64_t MaxSecondPiece = 3 * 1024 * 1024;

    tCacheDefragmenter() = default;
    ~tCacheDefragmenter(); // waits for the sync of a join under way
    tCacheDefragmenter(const tCacheDefragmenter&) = delete;
    tCacheDefragmenter& operator=(const tCacheDefragmenter&) = delete;

    bool SearchEnded = true; // the next run starts the walk again
    // One run of "DefragCache"; true when it joined two pieces. Listing the directory, looking
    // at a piece that cannot be joined and waiting for a sync are no work that should keep
    // slices going. No join starts while the one before waits for its sync.
    bool DefragNext();
    // Waits for the sync of the join under way, then removes its second piece.
    void FinishJoin();

private:
    // A join whose second piece goes once the first holds its bytes on the disk.
    struct PendingJoin {
        std::string first, second;
        int64_t firstSize = 0; // before the join
        HeldFile secondFile;
        std::unique_ptr<PieceWriter> writer;
        std::future<bool> synced; // goes first, waiting for the thread that uses the writer
    };

    bool JoinWithNext(const std::string& name);
    // False while the sync still runs.
    bool JoinSettled();
    void Settle(bool synced);

    std::vector<std::string> found_; // confirmed pieces of the current walk
    size_t next_ = 0;
    std::optional<PendingJoin> pending_;
};
