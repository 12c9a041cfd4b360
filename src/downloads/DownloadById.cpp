/*
 * Looks a download up by walking the list and comparing numbers; a cache prefix is first turned
 * into that number.
 */
#include "downloads/DownloadById.h"

#include "core/Branches.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"

#include <charconv>

TDownload* DownloadById(int32_t id) {
    if (!Branches.downloads) return nullptr;
    for (TData* child = Branches.downloads->FirstChild; child; child = child->Next) {
        auto* download = static_cast<TDownload*>(child);
        if (download->Id == id) return download;
    }
    return nullptr;
}

TDownload* DownloadByPrefix(std::string_view prefix) {
    if (prefix.size() != 6) return nullptr;
    int32_t id = 0;
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), id);
    // from_chars accepts a leading minus, so "-00012" would parse as -12; "12a456" stops early and
    // is refused too.
    if (error != std::errc() || end != prefix.data() + prefix.size() || prefix[0] == '-')
        return nullptr;
    return DownloadById(id);
}
