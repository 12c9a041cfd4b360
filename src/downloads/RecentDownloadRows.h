#pragma once
// What the `recent-downloads` control command shows of each entry, in list order.
#include <cstdint>
#include <string>
#include <vector>

struct RecentDownloadRow {
    std::string fileName; // as downloaded
    int32_t fileSize = 0;
    double completedAt = 0; // date-time
    int32_t libraryIndex = 0;
    std::string hash;
    bool inLibrary = false;      // the library file still exists
    std::string currentFileName; // "N/A" when it does not
    std::string currentPath;     // "N/A" when it does not
};

// Empty without the list.
std::vector<RecentDownloadRow> RecentDownloadRows();
