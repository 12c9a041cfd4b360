#pragma once
// The library's files by their names in any letter case, for the filter status of search
// results. Built again when a file enters or leaves the library or changes its name, as the
// library's version tells; sizes and hashes are read from the files when asked.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class TSharedFile;
class TSharedFileLst;

class LibraryMatch {
public:
    // A library file that is the same file: the same size and the same name in any letter
    // case (the first such in library order), else, with a hash, the same content hash.
    const TSharedFile* Find(const TSharedFileLst& library, int32_t size, std::string_view name,
                            std::string_view hash);

private:
    void Rebuild(const TSharedFileLst& library);

    int64_t libraryId_ = 0; // the list's creation id: another tree is another list
    uint64_t version_ = 0;
    // By the folded name's hash; files of one hash in library order.
    std::vector<std::pair<uint64_t, const TSharedFile*>> byName_;
};
