/*
 * Copies the recent downloads into plain rows, so the caller holds values and no list entries;
 * whether a file is in the library, its name and its path are looked up during the call.
 */
#include "downloads/RecentDownloadRows.h"

#include "core/Branches.h"
#include "downloads/RecentDownloadLst.h"

std::vector<RecentDownloadRow> RecentDownloadRows() {
    std::vector<RecentDownloadRow> rows;
    if (!Branches.recentDownloads) return rows;
    for (const TData* child = Branches.recentDownloads->FirstChild; child; child = child->Next) {
        const auto& entry = static_cast<const tRecentDownload&>(*child);
        rows.push_back({entry.FileName, entry.FileSize, entry.CompletedAt, entry.LibraryIndex,
                        entry.Hash, entry.LibraryFile() != nullptr, entry.CurrentFileName(),
                        entry.CurrentPath()});
    }
    return rows;
}
