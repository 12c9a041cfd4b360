#pragma once
// Joins small confirmed pieces that follow each other, so that a download does not end up
// as too many cache files for its assembly. Walks the cache directory one piece per run,
// again and again. Pieces of a download that is not active are left alone: its assembly
// holds their names.
#include <cstdint>
#include <string>
#include <vector>

class tCacheDefragmenter {
public:
    // A piece up to this size takes the piece that follows it ...
    static constexpr int64_t MaxFirstPiece = 15 * 1024 * 1024;
    // ... when that one is no larger than this.
    static constexpr int64_t MaxSecondPiece = 3 * 1024 * 1024;

    tCacheDefragmenter() = default;

    bool SearchEnded = true; // the next run starts the walk again
    // One run of "DefragCache"; true when it joined two pieces. Listing the directory and
    // looking at a piece that cannot be joined are no work that should keep slices going.
    bool DefragNext();

private:
    bool JoinWithNext(const std::string& name);

    std::vector<std::string> found_; // confirmed pieces of the current walk
    size_t next_ = 0;
};
