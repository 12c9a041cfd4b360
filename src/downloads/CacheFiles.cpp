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

std::vector<CachedPiece> CachedPieces(const std::string& prefix) {
    std::vector<CachedPiece> pieces;
    const std::string directory = CacheDirectory();
    if (directory.empty()) return pieces;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        if (entry.isDir || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
        CacheName parsed;
        if (!ParseCacheName(entry.name, parsed) || parsed.prefix != prefix) continue;
        if (parsed.kind != CacheKind::Confirmed && parsed.kind != CacheKind::Unconfirmed) continue;
        pieces.push_back(
            {entry.name, parsed.start, entry.size, parsed.kind == CacheKind::Confirmed});
    }
    return pieces;
}

void CutUnfinishedJoins(std::vector<CachedPiece>& pieces) {
    // Name order is start order among the confirmed pieces of one download.
    CachedPiece* before = nullptr;
    for (CachedPiece& piece : pieces) {
        if (!piece.confirmed) continue;
        if (before && before->start < piece.start) {
            const int64_t end = int64_t(before->start) + before->size;
            const int64_t kept = int64_t(piece.start) - before->start;
            if (end > piece.start && end <= int64_t(piece.start) + piece.size &&
                CutFile(CacheDirectory() + before->name, kept))
                before->size = kept;
        }
        before = &piece;
    }
}

int64_t CachedBytes(const std::string& prefix) {
    int64_t total = 0;
    for (const CachedPiece& piece : CachedPieces(prefix))
        total += piece.size;
    return total;
}
