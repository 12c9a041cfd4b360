/*
 * Works out which sources stand behind wrong content and acts on it. A first pass over the sources
 * collects addresses, a second changes their quality, and a last one deletes or queues the cached
 * pieces by the same set of suspects. The order matters: marking sources bad removes the trusted
 * state by which the first pass selects.
 */
#include "downloads/ContentVerdict.h"

#include "downloads/AddressCode.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadNode.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Files.h"

#include <set>

namespace {
// Both sides of a comparison pass through here, so they meet in one form; an empty hash stays
// empty.
std::string Normalized(const std::string& hash) {
    return hash.empty() ? std::string() : Sha1FromUrn(std::string(Sha1Urn) + hash);
}

TDownload_Node& NodeOf(TData* child) {
    return *static_cast<TDownload_Node*>(child);
}
} // namespace

std::string CheckableHash(const TDownload& download) {
    return Normalized(download.Hash);
}

ContentVerdict JudgeContentMismatch(TDownload& download) {
    ContentVerdict verdict;
    const std::string hash = CheckableHash(download);
    std::set<std::string> trusted, suspects;
    for (TData* child = download.FirstChild; child; child = child->Next) {
        const TDownload_Node& source = NodeOf(child);
        if (source.Quality != QualityTrusted) continue;
        trusted.insert(source.Address);
        if (Normalized(source.AnnouncedHash) != hash) suspects.insert(source.Address);
    }
    if (suspects.empty()) suspects = trusted;

    for (TData* child = download.FirstChild; child; child = child->Next) {
        TDownload_Node& source = NodeOf(child);
        // Goes by address, so an entry that shares a suspect's address turns bad too, whatever its
        // quality was.
        if (suspects.count(source.Address)) {
            source.Quality = QualityBad;
            ++verdict.suspects;
            DPTNode.ReportBadBlock(source.Address);
        } else if (source.Quality == QualityBad && !hash.empty() &&
                   Normalized(source.AnnouncedHash) == hash) {
            source.Quality = QualityUntested;
            ++verdict.restored;
        }
    }

    const std::string directory = CacheDirectory();
    const std::string prefix = download.CachePrefix();
    // Comes before the loop, which enqueues the pieces that stay anew.
    if (BlocksVerify) BlocksVerify->ForgetDownload(prefix);
    for (const CachedPiece& piece : CachedPieces(prefix)) {
        CacheName parsed;
        const bool fromSuspect = !piece.confirmed && ParseCacheName(piece.name, parsed) &&
                                 suspects.count(DecodeAddress(parsed.addressCode));
        if (piece.confirmed || fromSuspect) {
            DeleteFile(directory + piece.name);
            ++verdict.discarded;
        } else if (BlocksVerify) {
            BlocksVerify->EnqueuePiece(piece.name);
        }
    }
    return verdict;
}
