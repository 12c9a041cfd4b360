#include "sharing/LibraryNameIndex.h"

#include "core/TextCompare.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <functional>

namespace {
bool ContainsAll(std::string_view text, std::span<const std::string> words) {
    return std::all_of(words.begin(), words.end(), [text](const std::string& word) {
        return text.find(word) != std::string_view::npos;
    });
}

// The same for a text in any letter case; the words are lower-case.
bool ContainsAllFolded(std::string_view text, std::span<const std::string> words) {
    const auto folded = [](char a, char b) {
        return AsciiLower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return std::search(text.begin(), text.end(), word.begin(), word.end(), folded) !=
               text.end();
    });
}
} // namespace

void LibraryNameIndex::Refresh(const TSharedFileLst& library) {
    if (library.CreationId == libraryId_ && library.LibraryVersion() == version_) return;
    libraryId_ = library.CreationId;
    version_ = library.LibraryVersion();
    names_.clear();
    starts_.clear();
    files_.clear();
    starts_.reserve(std::size_t(library.ChildCount) + 1);
    files_.reserve(std::size_t(library.ChildCount));
    for (const TData* c = library.FirstChild; c; c = c->Next) {
        const auto& file = *static_cast<const TSharedFile*>(c);
        starts_.push_back(uint32_t(names_.size()));
        for (const char c : file.FileName())
            names_ += char(AsciiLower(static_cast<unsigned char>(c)));
        names_ += '\0';
        files_.push_back(&file);
    }
    starts_.push_back(uint32_t(names_.size()));
}

void LibraryNameIndex::Match(std::span<const std::string> words, bool matchPath,
                             const std::function<bool(const TSharedFile&)>& visit) const {
    if (!matchPath && !words.empty()) {
        MatchNames(words, visit);
        return;
    }
    std::string path; // one buffer for the paths of every file
    for (const TSharedFile* file : files_) {
        if (!words.empty()) {
            path.assign(file->Directory());
            path.append(file->FileName());
        }
        if ((words.empty() || ContainsAllFolded(path, words)) && !visit(*file)) return;
    }
}

// The longest word is looked for in the whole block; only the names it hits are tested for
// the other words.
void LibraryNameIndex::MatchNames(std::span<const std::string> words,
                                  const std::function<bool(const TSharedFile&)>& visit) const {
    const std::string& key = *std::max_element(
        words.begin(), words.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    const std::boyer_moore_horspool_searcher searcher(key.begin(), key.end());
    auto from = names_.begin();
    while (from != names_.end()) {
        const auto hit = std::search(from, names_.end(), searcher);
        if (hit == names_.end()) return;
        const auto at = uint32_t(hit - names_.begin());
        const std::size_t i =
            std::size_t(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        if (ContainsAll(NameAt(i), words) && !visit(*files_[i])) return;
        from = names_.begin() + starts_[i + 1];
    }
}
