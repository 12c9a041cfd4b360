/*
 * Offers five choices and, on acceptance, hands the chosen index to the download list, which
 * answers with the count that the closing message shows.
 */
#include "downloads/CleanupDownloads.h"

#include "downloads/DownloadLst.h"

TFrameCleanupDownloads::TFrameCleanupDownloads(TDownloadLst& downloads)
    : rgCleanup{"Remove all downloads which",
                {"have zero nodes", "are less than 1% completed", "are less than 5% completed",
                 "are less than 10% completed", "are less than 25% completed"},
                0},
      downloads_(downloads) {}

bool TFrameCleanupDownloads::Accept() {
    if (rgCleanup.itemIndex < 0 || rgCleanup.itemIndex >= int(rgCleanup.items.size())) return false;
    // The index goes over as it is, so the order of the items has to match what the list
    // understands by each number.
    CancelledCount = downloads_.CleanupDownloads(rgCleanup.itemIndex);
    return true;
}

std::string TFrameCleanupDownloads::Explanation() const {
    const int index = rgCleanup.itemIndex;
    const std::string which =
        index >= 0 && index < int(rgCleanup.items.size()) ? rgCleanup.items[size_t(index)] : "";
    return "Cancelled all downloads which " + which + "." + "\r" + "Cancelled " +
           std::to_string(CancelledCount) + " downloads.";
}
