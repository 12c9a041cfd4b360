/*
 * Judges pieces and sources by comparing 1024 fetched bytes with bytes already on disk.
 * StartVerificationFetch picks the sample and puts its position into the name of the target file;
 * when the fetch has ended, the comparison parses that name to find the matching bytes, so the
 * name is what links the two. A verification decides about the piece and rates the source too, a
 * probe rates the source alone. Both comparisons end by deleting the temporary file if it is still
 * there.
 */
#include "downloads/PieceSamples.h"

#include "core/Branches.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "downloads/PieceIO.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace {
// Verification waits while the program receives no more than this, in bytes per second.
constexpr double VerificationSpeedFloor = 3000;
constexpr int MaxDownloadConnections = 64;

TDownload* DownloadOf(const TDownload_Node& source) {
    return dynamic_cast<TDownload*>(source.Parent);
}

// Every source with a running fetch holds one download connection.
int DownloadConnectionCount() {
    int count = 0;
    if (!Branches.downloads) return count;
    for (const TData* child = Branches.downloads->FirstChild; child; child = child->Next)
        count += static_cast<const TDownload*>(child)->BusyNodeCount();
    return count;
}

void DeleteIfThere(const std::string& path) {
    if (FileExists(path)) DeleteFile(path);
}
} // namespace

bool StartVerificationFetch(TDownload_Node& source, const std::string& pieceName) {
    TDownload* download = DownloadOf(source);
    if (!download || download->State != DownloadActive) return false;
    if (source.ConnectionKind != ConnectionIdle) return false;
    CacheName parsed;
    if (!ParseCacheName(pieceName, parsed) || parsed.kind != CacheKind::Unconfirmed) return false;
    const int64_t size = FileSizeOf(CacheDirectory() + pieceName);
    if (size <= SampleLength || DownloadMeter.RecentRate() <= VerificationSpeedFloor) return false;
    if (DownloadConnectionCount() > MaxDownloadConnections) return false;

    // A piece of 5000 bytes gives the bound 3977: the last possible start is 3976, whose sample
    // ends at byte 4999, the end of the piece.
    const int32_t sample = int32_t(Random::Below(uint32_t(size - SampleLength + 1)));
    FetchRequest request;
    request.download = download;
    request.source = &source;
    request.kind = FetchKind::Verification;
    // The request counts from the start of the download, the file name from the start of the
    // piece: a piece at 10000 with sample 3976 asks for bytes 13976 to 14999.
    request.rangeStart = parsed.start + sample;
    request.rangeEnd = request.rangeStart + SampleLength - 1;
    request.targetFile = CacheDirectory() + VerificationName(pieceName, sample);
    source.ConnectionKind = ConnectionVerification;
    if (OpenFetch(request)) return true;
    // A refused fetch has to leave the source idle, or the check above would turn away later
    // requests too.
    source.ConnectionKind = ConnectionIdle;
    return false;
}

void CompareVerification(const EndedBlockFetch& fetch) {
    const std::string& temp = fetch.tempFile;
    TDownload_Node* source = fetch.source;
    CacheName parsed;
    if (source && ParseCacheName(FileNamePart(temp), parsed) &&
        parsed.kind == CacheKind::Verification) {
        const std::string name(FileNamePart(temp));
        const std::string piece = CacheDirectory() + name.substr(0, SuppliedStemLength) + ".VCV";
        // A short sample proves nothing, so anything but exactly 1024 bytes leaves piece and
        // source as they were.
        if (FileExists(temp) && FileExists(piece) && fetch.tempSize == SampleLength) {
            DPTNode.ReportDownloadFrom(source->Address, source->Port, SampleLength);
            bool same = false;
            const bool read = ReadSamples(piece, parsed.offset, temp, 0, SampleLength, same);
            DeleteFile(temp);
            if (read && same) {
                if (BlocksVerify) BlocksVerify->AcceptPiece(piece);
                source->AttemptScore /= 2;
            } else if (read) {
                // A difference counts against both sides: the source drops to untested and the
                // piece goes. A failed read takes neither branch and judges nobody.
                source->Quality = QualityUntested;
                source->AttemptScore /= 2;
                DPTNode.ReportBadBlock(source->Address);
                if (BlocksVerify) BlocksVerify->RejectPiece(piece);
                DeleteIfThere(piece);
            }
        }
    }
    DeleteIfThere(temp);
}

void CompareProbe(const EndedBlockFetch& fetch) {
    const std::string& temp = fetch.tempFile;
    TDownload_Node* source = fetch.source;
    TDownload* download = source ? DownloadOf(*source) : nullptr;
    CacheName parsed;
    if (download && ParseCacheName(FileNamePart(temp), parsed) && parsed.kind == CacheKind::Probe) {
        const std::string reference =
            CacheDirectory() + ConfirmedName(download->CachePrefix(), parsed.start);
        if (FileExists(temp) && FileExists(reference) && fetch.tempSize == SampleLength) {
            DPTNode.ReportDownloadFrom(source->Address, source->Port, SampleLength);
            bool same = false;
            // Here the parsed offset counts from the start of the download, so the start of the
            // confirmed file is taken off: offset 12048 in a file starting at 10000 reads from
            // 2048.
            if (ReadSamples(reference, int64_t(parsed.offset) - parsed.start, temp, 0, SampleLength,
                            same)) {
                if (same) {
                    source->Quality = QualityTrusted;
                    source->AttemptScore /= 2;
                    DPTNode.ReportGoodBlock(source->Address);
                } else {
                    // Unlike a match, this leaves AttemptScore as it is.
                    source->Quality = QualityBad;
                    DPTNode.ReportBadBlock(source->Address);
                }
            }
        }
    }
    DeleteIfThere(temp);
}
