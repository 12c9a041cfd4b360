/*
 * Keeps a queue of unconfirmed piece files and settles each by renaming or deleting its file and
 * marking its range in the download to match. VerifyNext walks the queue one entry per call and
 * either starts a comparison with another trusted source, accepts the piece, or leaves it for a
 * later round. The queue holds bare file names; the download, offset and supplier are parsed from
 * the name each time.
 */
#include "downloads/BlocksVerify.h"

#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/TextCompare.h"
#include "downloads/AddressCode.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadById.h"
#include "downloads/DownloadNode.h"
#include "downloads/PieceSamples.h"
#include "gnutella/DPT_Node.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>

tBlocksVerify* BlocksVerify = nullptr;

namespace {
// The parts of an unconfirmed piece's name; false for any other name.
bool ParsePiece(const std::string& name, CacheName& parsed) {
    return ParseCacheName(name, parsed) && parsed.kind == CacheKind::Unconfirmed;
}

// The range of a piece of the given size, cut at the end of the file so that the ranges keep
// covering the file and nothing more.
int32_t PieceEnd(const TDownload& download, int32_t start, int64_t size) {
    // Summed in 64 bits, as start plus size can pass the 32-bit range. In a file of 1000 bytes, a
    // piece of 200 at 900 ends at 999, not 1099.
    const int64_t end = int64_t(start) + size - 1;
    return end >= download.FileSize ? download.FileSize - 1 : int32_t(end);
}
} // namespace

tBlocksVerify::tBlocksVerify() {
    BlocksVerify = this;
}

tBlocksVerify::~tBlocksVerify() {
    // An older queue that goes after a newer one was created leaves the newer one registered.
    if (BlocksVerify == this) BlocksVerify = nullptr;
}

void tBlocksVerify::QueueCachedPieces() {
    const std::string directory = CacheDirectory();
    if (directory.empty()) return;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        CacheName parsed;
        if (!entry.isDir && entry.size > 0 && ParsePiece(entry.name, parsed))
            EnqueuePiece(entry.name);
    }
}

void tBlocksVerify::EnqueuePiece(const std::string& piece) {
    const std::string name(FileNamePart(piece));
    CacheName parsed;
    if (!ParsePiece(name, parsed)) return;
    // Queued before the attempt to accept, so that a piece at offset 0 whose rename fails stays in
    // line for VerifyNext.
    PendingPieces.push_back(name);
    if (parsed.start == 0) AcceptPiece(name);
}

// Drops duplicates too. The name must not refer to an entry of PendingPieces, because erasing
// moves the entries while they are still being compared with it.
void tBlocksVerify::RemovePending(const std::string& name) {
    std::erase_if(PendingPieces,
                  [&name](const std::string& entry) { return SameTextNoCase(entry, name); });
}

void tBlocksVerify::AcceptPiece(const std::string& piece) {
    const std::string name(FileNamePart(piece));
    CacheName parsed;
    if (!ParsePiece(name, parsed)) return;
    const std::string path = CacheDirectory() + name;
    if (!FileExists(path)) {
        RemovePending(name);
        return;
    }
    // Read before the rename, after which nothing is left at this path.
    const int64_t size = FileSizeOf(path);
    // A piece that cannot take its confirmed name stays unconfirmed and waits: its range is
    // never marked confirmed without the file that holds it.
    if (!RenameFile(path, CacheDirectory() + ConfirmedNameOf(name))) return;
    RemovePending(name);
    // The file is renamed even when no download has this prefix; then no range is marked.
    if (TDownload* download = DownloadByPrefix(parsed.prefix)) {
        download->GetBlocks().MarkConfirmed(parsed.start, PieceEnd(*download, parsed.start, size));
        LogInfo(LogArea::Downloads, "piece at " + std::to_string(parsed.start) + " of " +
                                        download->FileName + " confirmed by a second source");
    }
}

void tBlocksVerify::RejectPiece(const std::string& piece) {
    const std::string name(FileNamePart(piece));
    CacheName parsed;
    if (!ParsePiece(name, parsed)) return;
    const std::string supplier = DecodeAddress(parsed.addressCode);
    const std::string path = CacheDirectory() + name;
    // The size has to be taken before the file is deleted; it gives the range that becomes
    // missing.
    const int64_t size = FileSizeOf(path);
    DeleteFile(path);
    if (TDownload* download = DownloadByPrefix(parsed.prefix)) {
        download->GetBlocks().MarkMissing(parsed.start, PieceEnd(*download, parsed.start, size));
        download->Downloaded -= int32_t(size);
        download->Changed();
        for (TData* child = download->FirstChild; child; child = child->Next) {
            auto* source = static_cast<TDownload_Node*>(child);
            // The source no longer counts as trusted in VerifyNext, neither to check other pieces
            // nor to have its own accepted unchecked.
            if (source->Address == supplier) source->Quality = QualityUntested;
        }
    }
    RemovePending(name);
    DPTNode.ReportBadBlock(supplier);
}

void tBlocksVerify::ForgetDownload(const std::string& prefix) {
    std::erase_if(PendingPieces, [&prefix](const std::string& entry) {
        // Equal only if the prefix has exactly PrefixLength characters in the same letter case.
        // The files themselves are left alone.
        return entry.compare(0, PrefixLength, prefix) == 0;
    });
}

void tBlocksVerify::VerifyNext() {
    if (ApplicationState != ApplicationStates::Running) return;
    const int32_t count = int32_t(PendingPieces.size());
    // The cursor counts from 1. With three entries it goes 3, 2, 1, 3; it also returns to the end
    // when the queue has shrunk below it, and becomes 0 when the queue is empty.
    if (--VerifyCursor <= 0 || VerifyCursor > count) VerifyCursor = count;
    if (VerifyCursor <= 0) return;
    // A copy: accepting the piece removes the entry.
    const std::string name = PendingPieces[size_t(VerifyCursor - 1)];
    CacheName parsed;
    if (!ParsePiece(name, parsed)) return;
    TDownload* download = DownloadByPrefix(parsed.prefix);
    // A download that is being assembled holds the names of its pieces: none may change.
    if (!download || download->State != DownloadActive) return;
    const std::string supplier = DecodeAddress(parsed.addressCode);

    bool supplierTrusted = false;
    int trusted = 0;
    for (TData* child = download->FirstChild; child; child = child->Next) {
        auto* source = static_cast<TDownload_Node*>(child);
        // Noted before untrusted sources are skipped, so the supplier's own standing is known
        // after the loop.
        if (source->Address == supplier) supplierTrusted = source->Quality == QualityTrusted;
        if (source->Quality != QualityTrusted) continue;
        ++trusted;
        // The supplier cannot vouch for its own piece. The entry stays queued while the fetch
        // runs.
        if (source->ConnectionKind == ConnectionIdle && source->Address != supplier &&
            source->RetryAfter < Now()) {
            StartVerificationFetch(*source, name);
            return;
        }
    }
    // Reached when no other trusted source is free. If one exists but is busy or waiting to retry,
    // trusted is 2 with the supplier and the piece waits; only a supplier that is the sole trusted
    // source gets it accepted without a comparison.
    if (supplierTrusted && trusted < 2) AcceptPiece(name);
}
