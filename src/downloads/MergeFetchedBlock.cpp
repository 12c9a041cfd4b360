/*
 * Settles an ended block fetch in two steps: it first undoes what the transfer had claimed, then
 * credits again what can be kept as a piece. An empty, oversized or absent file therefore needs no
 * handling of its own, because the undone state already fits it. A source without a parent
 * download ends the call before anything is touched.
 */
#include "downloads/MergeFetchedBlock.h"

#include "core/Format.h"
#include "downloads/CacheFileName.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadNode.h"
#include "gnutella/DPT_Node.h"
#include "platform/Files.h"
#include "platform/Log.h"

void MergeFetchedBlock(const EndedBlockFetch& fetch) {
    TDownload_Node* source = fetch.source;
    auto* download = source ? dynamic_cast<TDownload*>(source->Parent) : nullptr;
    if (!download) return;
    TDownloadBlockLst& blocks = download->GetBlocks();
    blocks.MarkMissing(fetch.rangeStart, fetch.rangeEnd);
    // Taken off before the size is added back below, otherwise the same bytes would count twice:
    // 5000 written and 5000 kept must leave the total unchanged.
    download->Downloaded -= fetch.bytesWritten;

    if (FileExists(fetch.tempFile)) {
        const int64_t size = fetch.tempSize;
        DPTNode.ReportDownloadFrom(source->Address, source->Port, double(size));
        source->AttemptScore /= 2;
        // Only a piece that lies inside the requested range can take its place in the list.
        const int64_t length = int64_t(fetch.rangeEnd) - fetch.rangeStart + 1;
        LogInfo(LogArea::Downloads, "piece at " + std::to_string(fetch.rangeStart) + " of " +
                                        download->FileName + ": " + std::to_string(size) +
                                        " bytes from " + UnpadAddress(source->Address));
        if (size > 0 && size <= length) {
            const std::string directory(
                fetch.tempFile, 0, fetch.tempFile.size() - FileNamePart(fetch.tempFile).size());
            const std::string_view name = FileNamePart(fetch.tempFile);
            // The end is inclusive: start 1000 with 500 bytes ends at 1499, and the rest of the
            // requested range stays missing.
            const int32_t last = fetch.rangeStart + int32_t(size) - 1;
            // A failed rename leaves the file for the clean-up at the next start and the
            // range missing: no range is marked present without its file.
            if (blocks.HasConfirmed()) {
                const std::string piece = directory + UnconfirmedNameOf(name);
                if (RenameFile(fetch.tempFile, piece)) {
                    download->Downloaded += int32_t(size);
                    blocks.MarkUnconfirmed(fetch.rangeStart, last);
                    // Runs after the rename, since the path handed over exists only from then on.
                    if (DownloadHook.enqueuePiece) DownloadHook.enqueuePiece(piece);
                }
            } else {
                source->Quality = QualityTrusted;
                if (RenameFile(fetch.tempFile, directory + ConfirmedNameOf(name))) {
                    download->Downloaded += int32_t(size);
                    blocks.MarkConfirmed(fetch.rangeStart, last);
                }
            }
        }
    }
    if (fetch.bytesWritten > 0) download->Changed();
}
