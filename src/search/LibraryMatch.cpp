/*
 * Finds the library file that equals a search result, first by name and size, then by content
 * hash. Names are looked up in a vector sorted by name hash, which Find rebuilds when the list or
 * its version has changed. The vector holds plain pointers, so it may be used only after that
 * check.
 */
#include "search/LibraryMatch.h"

#include "core/TextCompare.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>

namespace {
uint64_t FoldedNameKey(std::string_view name) {
    uint64_t key = 1469598103934665603ull; // FNV-1a over the lower-cased bytes
    for (const char c : name)
        key = (key ^ AsciiLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    return key;
}

bool KeyLess(const std::pair<uint64_t, const TSharedFile*>& entry, uint64_t key) {
    return entry.first < key;
}
} // namespace

const TSharedFile* LibraryMatch::Find(const TSharedFileLst& library, int32_t size,
                                      std::string_view name, std::string_view hash) {
    if (libraryId_ != library.CreationId || version_ != library.LibraryVersion()) Rebuild(library);
    const uint64_t key = FoldedNameKey(name);
    // Different names can share a hash, so each entry with this key is still compared in full.
    for (auto at = std::lower_bound(byName_.begin(), byName_.end(), key, KeyLess);
         at != byName_.end() && at->first == key; ++at)
        if (at->second->FileSize == size && SameTextNoCase(at->second->FileName(), name))
            return at->second;
    if (hash.empty()) return nullptr;
    const TSharedFile* same = library.FindFileByHash(hash);
    // An equal hash with a different size is not accepted.
    return same && same->FileSize == size ? same : nullptr;
}

void LibraryMatch::Rebuild(const TSharedFileLst& library) {
    byName_.clear();
    byName_.reserve(size_t(library.ChildCount));
    for (const TData* child = library.FirstChild; child; child = child->Next) {
        const auto& file = *static_cast<const TSharedFile*>(child);
        byName_.emplace_back(FoldedNameKey(file.FileName()), &file);
    }
    // The stable sort keeps library order among equal keys, so Find returns the first match.
    std::stable_sort(byName_.begin(), byName_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    libraryId_ = library.CreationId;
    version_ = library.LibraryVersion();
}
