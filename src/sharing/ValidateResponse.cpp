// Nodes that flood the network with offers, or offer what they cannot have: one name
// under many indexes, many names under one index, many names of one size.
#include "sharing/ValidateResponse.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_ValidateIP.h"
#include "platform/Clock.h"
#include "sharing/RecentFileLst.h"

namespace {
constexpr int FloodSightings = 6;
constexpr double FloodSightingsPerSecond = 4;
constexpr int ComparedNewest = 201;
constexpr int32_t SizeTellsApart = 5120; // smaller files share sizes by chance
constexpr int32_t LargeFile = 104857600;

bool Floods(const tRecentFile& entry) {
    if (entry.SeenCount < FloodSightings) return false;
    const double seconds = (Now() - entry.SeenAt) / Clock::OneSecond;
    // All sightings within no time at all is the fastest flood there is.
    return seconds >= 0 && entry.SeenCount > FloodSightingsPerSecond * seconds;
}

bool Fabricates(const tRecentFileLst& recent, const tRecentFile& entry) {
    int sameNameOtherIndex = 0, sameIndexOtherName = 0, sameSizeOtherName = 0;
    int walked = 0;
    for (const TData* child = recent.LastChild; child && walked < ComparedNewest;
         child = child->Prev, ++walked) {
        const auto& other = static_cast<const tRecentFile&>(*child);
        if (&other == &entry || !(other.HolderAddress == entry.HolderAddress)) continue;
        const bool sameName = other.FileName == entry.FileName;
        if (sameName && other.FileIndex != entry.FileIndex) ++sameNameOtherIndex;
        if (!sameName && other.FileIndex == entry.FileIndex) ++sameIndexOtherName;
        if (!sameName && other.FileSize == entry.FileSize && entry.FileSize > SizeTellsApart)
            ++sameSizeOtherName;
    }
    return sameIndexOtherName > 4 || sameSizeOtherName > 10 || sameNameOtherIndex > 6 ||
           (entry.FileSize > LargeFile && sameNameOtherIndex > 4);
}
} // namespace

void ValidateResponse() {
    tRecentFileLst* recent = Branches.recentFiles;
    const tRecentFile* entry = recent ? recent->NextEntryToValidate() : nullptr;
    if (!entry) {
        ReportNoWork();
        return;
    }
    if (Floods(*entry) || Fabricates(*recent, *entry))
        DPTValidateIP.BlockRecord(entry->HolderAddress);
}
