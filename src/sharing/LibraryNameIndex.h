#pragma once
// The library's names and folders by their three-letter grams, for the query match: a
// word's files are those on every posting list of its grams, found from the shortest list,
// so that a word whose grams are rare costs what they hold, however large the library.
// Words without a gram, and words that many files hold, are matched by a walk in list
// order, which stops at its first results. It follows every file that enters or leaves the
// library or changes its path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TSharedFile;
class TSharedFileLst;

class LibraryNameIndex {
public:
    using Visit = std::function<bool(const TSharedFile&)>;

    void Add(TSharedFile& file);
    void Remove(TSharedFile& file);
    void Clear();

    // Visits, in list order, the files of the library whose lower-cased name (or, with
    // matchPath, full path) contains every word, until visit returns false. No words: every
    // file. The words are lower-case.
    void Match(TSharedFileLst& library, std::span<const std::string> words, bool matchPath,
               const Visit& visit);

    std::size_t Count() const { return files_.size() - deadFiles_; }

private:
    // File ids in the order they came; ids of files gone stay until their list is cleaned.
    struct Posting {
        std::vector<uint32_t> ids;
        uint32_t dead = 0;
    };
    struct Folder {
        std::string lowered;
        Posting files;
    };

    static Posting& GramPosting(std::vector<uint32_t>& slots, std::vector<Posting>& postings,
                                uint32_t gram);
    static const Posting* FindPosting(const std::vector<uint32_t>& slots,
                                      const std::vector<Posting>& postings, uint32_t gram);
    // A file of the posting left: its dead ids go once they outnumber the living.
    void Forgotten(Posting& posting);
    bool FileAlive(uint32_t id) const { return files_[id] != nullptr; }
    uint32_t FolderOf(const std::string& directory);
    void Renumber();

    // The posting lists of grams; none for a gram that no text holds.
    using PostingLists = std::vector<const std::vector<uint32_t>*>;
    PostingLists NameLists(const std::vector<uint32_t>& grams) const;
    PostingLists FolderLists(const std::vector<uint32_t>& grams) const;
    // The ids on every list, shortest list first; tooMany (and none) when they are more than
    // limit.
    std::vector<uint32_t> Intersection(PostingLists lists, bool filesAlive, std::size_t limit,
                                       bool& tooMany) const;
    std::vector<uint32_t> PathCandidates(const std::string& word, std::size_t limit,
                                         bool& tooMany) const;
    // The files that may hold every word, in id order; false when the words give no gram,
    // or so many files that the walk in list order finds its results sooner.
    bool FileCandidates(std::span<const std::string> words, bool matchPath,
                        std::vector<uint32_t>& out) const;
    void Walk(TSharedFileLst& library, std::span<const std::string> words, bool matchPath,
              const Visit& visit) const;

    // By file id; null for a file gone.
    std::vector<TSharedFile*> files_;
    uint32_t deadFiles_ = 0;
    // Gram -> 1 + its place in the posting lists, 0 for none.
    std::vector<uint32_t> nameSlots_;
    std::vector<Posting> namePostings_;
    // Folders are few: their grams in a map, not a table of every gram.
    std::unordered_map<uint32_t, std::vector<uint32_t>> folderGrams_;
    std::vector<Folder> folders_;
    std::unordered_map<std::string, uint32_t> folderIds_;
};
