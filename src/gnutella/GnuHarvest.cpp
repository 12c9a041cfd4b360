/*
 * Turns the results of a query hit into offers for the Harvest callbacks. HarvestQueryHit cleans
 * each name, filters by name and size, drops listed extensions when BlockDangerous is on, and
 * passes the rest on as a hit, as a source and, if the delivering connection is known, as a recent
 * file. Filtered results lower that connection's Rating, accepted ones raise its Results.
 */
#include "gnutella/GnuHarvest.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "gnutella/Connection.h"
#include "gnutella/Harvest.h"
#include "platform/Log.h"
#include "web/DataVandrel.h"

#include <algorithm>

namespace {
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool BlockDangerous() {
    return Branches.root && Branches.root->BlockDangerous;
}

// The dangerous-extension list, asked for once per hit and only when needed.
class DangerousList {
public:
    const std::string& Get() {
        // loaded_ is set even when there is no callback; the list then stays empty and matches no
        // extension.
        if (!loaded_) {
            if (Harvest.dangerousExtensions) list_ = Harvest.dangerousExtensions();
            loaded_ = true;
        }
        return list_;
    }

private:
    std::string list_;
    bool loaded_ = false;
};
} // namespace

std::string CleanResultName(std::string_view name) {
    const std::string shown = ShowControlChars(name);
    std::size_t first = 0;
    std::size_t last = shown.size();
    // The cast keeps bytes from 128 up, such as parts of UTF-8 characters, from being negative
    // where char is signed and so being trimmed.
    while (first < last && uint8_t(shown[first]) <= 32)
        ++first;
    while (last > first && uint8_t(shown[last - 1]) <= 32)
        --last;
    return shown.substr(first, last - first);
}

std::optional<std::string_view> ResultExtension(std::string_view name) {
    // The last of the three marks decides: "song.mp3" gives "mp3", "a.b\c" gives nullopt, and
    // "song." gives an empty extension, which still counts as having one.
    const std::size_t mark = name.find_last_of(".\\:");
    if (mark == std::string_view::npos || name[mark] != '.') return std::nullopt;
    return name.substr(mark + 1);
}

bool ResultAcceptable(std::string_view cleanedName, uint32_t size) {
    return cleanedName.size() > 2 && cleanedName.size() <= MaxResultName &&
           ResultExtension(cleanedName) && size >= MinResultSize && size <= MaxResultSize;
}

bool ExtensionListed(std::string_view extension, std::string_view extensionList) {
    std::size_t start = 0;
    while (start < extensionList.size()) {
        std::size_t end = extensionList.find(';', start);
        // A last entry without its ';' is compared too.
        if (end == std::string_view::npos) end = extensionList.size();
        const std::string_view entry = extensionList.substr(start, end - start);
        // The sizes must agree first, since std::equal reads as many characters from extension as
        // the entry has.
        if (entry.size() == extension.size() &&
            std::equal(entry.begin(), entry.end(), extension.begin(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }))
            return true;
        start = end + 1;
    }
    return false;
}

void HarvestQueryHit(const GnuQueryHitInfo& hit, const std::string& paddedAddress,
                     tConnection* source, uint8_t hops) {
    LogInfo(LogArea::Search, "query hit from " + UnpadAddress(paddedAddress) + ":" +
                                 std::to_string(hit.port) + " with " +
                                 std::to_string(hit.results.size()) + " results");
    DangerousList dangerous;
    for (const GnuHitResult& result : hit.results) {
        std::string name = CleanResultName(result.name);
        if (!ResultAcceptable(name, result.fileSize)) {
            if (source) source->Rating -= 1;
            continue;
        }
        // The dereference relies on ResultAcceptable having refused names without an extension. A
        // result dropped here costs the peer no Rating.
        if (BlockDangerous() && ExtensionListed(*ResultExtension(name), dangerous.Get())) continue;

        HitOffer offer;
        offer.name = std::move(name);
        // Base32 ignores case: one form, so that equal hashes compare equal.
        if (auto sha1 = Sha1FromExtension(result.extension)) {
            offer.sha1 = *sha1;
            std::transform(offer.sha1.begin(), offer.sha1.end(), offer.sha1.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        }
        offer.port = hit.port;
        offer.address = paddedAddress;
        offer.index = result.fileIndex;
        // MaxResultSize lies below 2^31, so an accepted size can't turn negative.
        offer.size = int32_t(result.fileSize);

        if (source) source->Results += 1;
        if (Harvest.offerHit) Harvest.offerHit(offer);
        if (Harvest.offerSource) Harvest.offerSource(offer);
        // Must come last, because it moves offer away and both callbacks above need it whole.
        if (source && Harvest.addRecentFile)
            Harvest.addRecentFile(
                RecentFileOffer{std::move(offer), source->Address, source->Port, hops});
    }
}
