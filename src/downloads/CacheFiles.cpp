/*
 * Finds the pieces of downloads by listing the cache directory and keeping the names that parse as
 * confirmed or unconfirmed. CachedPieces answers from a CacheListing while one lives and otherwise
 * reads the directory; CachedBytes goes through it and so gains from the same listing. Both ways
 * meet in the pointer Listing, which a CacheListing sets once it is filled and puts back when it
 * goes.
 */
#include "downloads/CacheFiles.h"

#include "core/Branches.h"
#include "downloads/CacheFileName.h"
#include "downloads/PieceIO.h"
#include "platform/Files.h"
#include "web/DataVandrel.h"

std::string CacheDirectory() {
    if (!Branches.root || Branches.root->CacheDir.empty()) return {};
    std::string directory = Branches.root->CacheDir;
    if (directory.back() != '/') directory += '/';
    return directory;
}

namespace {
CacheListing* Listing = nullptr;

// Calls add(prefix, piece) for every confirmed and unconfirmed piece of the cache whose name
// begins with prefix (every piece for an empty one), in name order.
template <class Add> void ListPieces(const std::string& prefix, Add&& add) {
    const std::string directory = CacheDirectory();
    if (directory.empty()) return;
    for (DirectoryEntry& entry : ListDirectory(directory)) {
        if (entry.isDir || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
        CacheName parsed;
        if (!ParseCacheName(entry.name, parsed)) continue;
        if (parsed.kind != CacheKind::Confirmed && parsed.kind != CacheKind::Unconfirmed) continue;
        add(parsed.prefix, CachedPiece{std::move(entry.name), parsed.start, entry.size,
                                       parsed.kind == CacheKind::Confirmed});
    }
}
} // namespace

std::vector<CachedPiece> CachedPieces(const std::string& prefix) {
    if (Listing) {
        const std::vector<CachedPiece>* listed = Listing->PiecesOf(prefix);
        return listed ? *listed : std::vector<CachedPiece>();
    }
    std::vector<CachedPiece> pieces;
    ListPieces(prefix, [&](const std::string& owner, CachedPiece piece) {
        // The filter above compares beginnings only: "12" would also let through a piece of
        // 123456.
        if (owner == prefix) pieces.push_back(std::move(piece));
    });
    return pieces;
}

void CutUnfinishedJoins(std::vector<CachedPiece>& pieces) {
    // Name order is start order among the confirmed pieces of one download.
    CachedPiece* before = nullptr;
    for (CachedPiece& piece : pieces) {
        if (!piece.confirmed) continue;
        if (before && before->start < piece.start) {
            // With 1500 bytes at 0 and 500 bytes at 1000, the end 1500 is past 1000 but not past
            // the later piece's end, so the earlier one is cut to 1000. One that reaches further
            // stays whole, since the later piece lacks its last bytes.
            const int64_t end = int64_t(before->start) + before->size;
            const int64_t kept = int64_t(piece.start) - before->start;
            if (end > piece.start && end <= int64_t(piece.start) + piece.size &&
                CutFile(CacheDirectory() + before->name, kept))
                before->size = kept;
        }
        before = &piece;
    }
}

CacheListing::CacheListing() : outer_(Listing) {
    ListPieces({}, [this](const std::string& owner, CachedPiece piece) {
        byPrefix_[owner].push_back(std::move(piece));
    });
    Listing = this;
}

// Listings nest, so the one made last has to go first.
CacheListing::~CacheListing() {
    Listing = outer_;
}

const std::vector<CachedPiece>* CacheListing::PiecesOf(const std::string& prefix) const {
    const auto found = byPrefix_.find(prefix);
    return found == byPrefix_.end() ? nullptr : &found->second;
}

int64_t CachedBytes(const std::string& prefix) {
    int64_t total = 0;
    for (const CachedPiece& piece : CachedPieces(prefix))
        total += piece.size;
    return total;
}
