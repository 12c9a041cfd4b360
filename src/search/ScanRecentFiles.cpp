/*
 * Walks the recent files from new to old in small steps and offers each one to a single search.
 * Search and scan point at each other, and whichever goes first clears the link.
 */
#include "search/ScanRecentFiles.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "search/Search.h"
#include "sharing/RecentFileLst.h"

tPPScanRecentFiles::tPPScanRecentFiles(TSearch& search)
    : TPriorityProcess(SG_SearchScanRecentFiles, 10), search_(&search) {
    if (Branches.recentFiles) cursor_ = std::make_unique<tRecentFileCursor>(*Branches.recentFiles);
    search.RecentFileScan = this;
}

tPPScanRecentFiles::~tPPScanRecentFiles() {
    // The search may meanwhile point to a newer scan, whose link must stay.
    if (search_ && search_->RecentFileScan == this) search_->RecentFileScan = nullptr;
}

void tPPScanRecentFiles::Run() {
    if (!search_) return Finish();
    TypeKeyCache typeKeys;
    std::string lower;
    for (int i = 0; i < EntriesPerRun && cursor_ && cursor_->Entry(); ++i) {
        const tRecentFile& entry = *cursor_->Entry();
        uint16_t port = 0;
        const std::string address = FormatAddressPadded(entry.HolderAddress, port);
        LowerAsciiInto(entry.FileName, lower);
        typeKeys.Clear();
        const SearchOffer offer{entry.Announced, entry.FileName,  lower,         entry.Hash, port,
                                address,         entry.FileIndex, entry.FileSize};
        // False marks a fresh offer, so the peer is reported as a sighting.
        search_->Offer(offer, false, typeKeys);
        cursor_->StepOlder();
    }
    // Finishing here saves an extra empty step.
    if (!cursor_ || !cursor_->Entry()) Finish();
}

void tPPScanRecentFiles::Finish() {
    Finished = true;
    cursor_.reset();
    if (search_ && search_->RecentFileScan == this) search_->RecentFileScan = nullptr;
    // A later Run then merely finishes again.
    search_ = nullptr;
}
