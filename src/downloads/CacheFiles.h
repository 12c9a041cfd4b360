#pragma once
// The pieces of a download as they lie in the cache directory.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct CachedPiece {
    std::string name; // file name only
    int32_t start = 0;
    int64_t size = 0;
    bool confirmed = false; // ".VCF"; otherwise ".VCV"
};

// The cache directory of the product node with its trailing '/'; empty when there is none.
std::string CacheDirectory();
// The confirmed and unconfirmed pieces of the download with this prefix, in name order.
std::vector<CachedPiece> CachedPieces(const std::string& prefix);
// A confirmed piece that ends inside the next confirmed one is a join that a crash cut off
// before the later piece was removed: the later piece holds those bytes for sure, the earlier
// one's copy may never have reached the disk. The earlier one is cut back to where the later
// one starts, on the disk and in the list.
void CutUnfinishedJoins(std::vector<CachedPiece>& pieces);
// Their sizes added up.
int64_t CachedBytes(const std::string& prefix);

// While one lives, CachedPieces answers from a single listing of the cache directory taken
// when it was made: a load of many downloads lists the directory once, not once each.
// Nothing may write the cache meanwhile.
class CacheListing {
public:
    CacheListing();
    ~CacheListing();
    CacheListing(const CacheListing&) = delete;
    CacheListing& operator=(const CacheListing&) = delete;

    const std::vector<CachedPiece>* PiecesOf(const std::string& prefix) const;

private:
    std::unordered_map<std::string, std::vector<CachedPiece>> byPrefix_;
    CacheListing* outer_;
};
