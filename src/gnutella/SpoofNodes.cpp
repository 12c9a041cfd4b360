/*
 * Collects address ranges from the remote settings and tests addresses against them by comparing
 * padded text. LoadSpoofRanges has to run again to pick up changed settings; until its first run
 * no address matches.
 */
#include "gnutella/SpoofNodes.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "web/RemoteSetting.h"

tSpoofNodes SpoofNodes;

namespace {
// A setting that is not "From;To" gives this range, which holds no address.
const tSpoofNode EmptyRange{"0", "0"};

tSpoofNode ParseRange(std::string_view value) {
    const size_t separator = value.find(';');
    if (separator == std::string_view::npos || separator + 1 == value.size()) return EmptyRange;
    return {PadAddress(value.substr(0, separator)), PadAddress(value.substr(separator + 1))};
}
} // namespace

bool tSpoofNodes::IsSpoofed(std::string_view address) const {
    if (ranges_.empty()) return false;
    const std::string padded = PadAddress(address);
    for (const tSpoofNode& range : ranges_)
        if (range.From <= padded && padded <= range.To) return true;
    return false;
}

void tSpoofNodes::LoadSpoofRanges() {
    // Cleared before the check below, so missing remote settings leave no ranges rather than the
    // old ones.
    ranges_.clear();
    if (!Branches.remoteSettings) return;
    for (const TData* child = Branches.remoteSettings->FirstChild; child; child = child->Next) {
        const auto& setting = *static_cast<const TRemoteSetting*>(child);
        if (setting.SettingId >= FirstSettingId && setting.SettingId <= LastSettingId)
            ranges_.push_back(ParseRange(setting.SettingValue));
    }
}
