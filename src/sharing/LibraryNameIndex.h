#pragma once
// The lower-cased file names of the library in one block of memory, for the query match.
// It is built again only when the library's names change, so that a query costs a scan of
// the block and no allocation per file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TSharedFile;
class TSharedFileLst;

class LibraryNameIndex {
public:
    // Builds the block again when the library is another one or its names changed.
    void Refresh(const TSharedFileLst& library);

    // Visits, in library order, the files whose lower-cased name (or, with matchPath, full
    // path) contains every word, until visit returns false. No words: every file. The words
    // are lower-case. Valid while the library is as it was at the last Refresh.
    void Match(std::span<const std::string> words, bool matchPath,
               const std::function<bool(const TSharedFile&)>& visit) const;

    std::size_t Count() const { return files_.size(); }

private:
    std::string_view NameAt(std::size_t i) const {
        return std::string_view(names_).substr(starts_[i], starts_[i + 1] - starts_[i] - 1);
    }
    void MatchNames(std::span<const std::string> words,
                    const std::function<bool(const TSharedFile&)>& visit) const;

    int64_t libraryId_ = INT64_MIN;
    uint64_t version_ = 0;
    // Every name followed by a NUL; starts_ has one entry more than files_.
    std::string names_;
    std::vector<uint32_t> starts_;
    std::vector<const TSharedFile*> files_;
};
