#include "sharing/LibraryNameIndex.h"

#include "core/TextCompare.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr std::size_t GramSize = 3;
constexpr uint32_t Letters = 43; // 0 for a byte that no query word holds, then 42 word bytes
constexpr uint32_t GramCount = Letters * Letters * Letters;
constexpr uint32_t NoId = UINT32_MAX;
// A walk in list order stops at its first results: where more files hold every gram than
// the square root of this many times the library, the walk is done sooner than the sort
// and test of every candidate.
constexpr double WalkFactor = 200;
constexpr std::size_t FewCandidates = 256;
// A posting list is cleaned once its dead ids outnumber the living, and the ids are
// numbered anew once the dead ones outnumber the living by the slack.
constexpr uint32_t SmallPosting = 8;
constexpr uint32_t RenumberSlack = 4096;

// The letters of query words, after lower-casing: a-z, 0-9 and ' ( ) . [ ].
uint32_t Letter(char c) {
    const auto u = AsciiLower(static_cast<unsigned char>(c));
    if (u >= 'a' && u <= 'z') return u - 'a' + 1;
    if (u >= '0' && u <= '9') return u - '0' + 27;
    switch (u) {
    case '\'':
        return 37;
    case '(':
        return 38;
    case ')':
        return 39;
    case '.':
        return 40;
    case '[':
        return 41;
    case ']':
        return 42;
    default:
        return 0;
    }
}

// The distinct grams of a text in any letter case.
std::vector<uint32_t> Grams(std::string_view text) {
    std::vector<uint32_t> grams;
    if (text.size() < GramSize) return grams;
    uint32_t a = Letter(text[0]), b = Letter(text[1]);
    for (std::size_t i = GramSize - 1; i < text.size(); ++i) {
        const uint32_t c = Letter(text[i]);
        if (a && b && c) grams.push_back((a * Letters + b) * Letters + c);
        a = b;
        b = c;
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

// The words are lower-case.
bool ContainsAllFolded(std::string_view text, std::span<const std::string> words) {
    const auto folded = [](char a, char b) {
        return AsciiLower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return std::search(text.begin(), text.end(), word.begin(), word.end(), folded) !=
               text.end();
    });
}

// The entries of sorted ids that the sorted list also holds, found by a galloping search.
void KeepCommon(std::vector<uint32_t>& ids, const std::vector<uint32_t>& list) {
    auto from = list.begin();
    std::size_t kept = 0;
    for (const uint32_t id : ids) {
        from = std::lower_bound(from, list.end(), id);
        if (from == list.end()) break;
        if (*from == id) ids[kept++] = id;
    }
    ids.resize(kept);
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = char(AsciiLower(static_cast<unsigned char>(c)));
    return lower;
}
} // namespace

LibraryNameIndex::Posting& LibraryNameIndex::GramPosting(std::vector<uint32_t>& slots,
                                                         std::vector<Posting>& postings,
                                                         uint32_t gram) {
    if (slots.empty()) slots.assign(GramCount, 0);
    if (slots[gram] == 0) {
        postings.emplace_back();
        slots[gram] = uint32_t(postings.size());
    }
    return postings[slots[gram] - 1];
}

const LibraryNameIndex::Posting* LibraryNameIndex::FindPosting(const std::vector<uint32_t>& slots,
                                                               const std::vector<Posting>& postings,
                                                               uint32_t gram) {
    return slots.empty() || slots[gram] == 0 ? nullptr : &postings[slots[gram] - 1];
}

void LibraryNameIndex::Forgotten(Posting& posting) {
    if (++posting.dead * 2 <= posting.ids.size() || posting.ids.size() < SmallPosting) return;
    std::erase_if(posting.ids, [this](uint32_t id) { return !FileAlive(id); });
    posting.ids.shrink_to_fit();
    posting.dead = 0;
}

uint32_t LibraryNameIndex::FolderOf(const std::string& directory) {
    const auto [place, added] = folderIds_.try_emplace(directory, uint32_t(folders_.size()));
    if (added) {
        folders_.push_back({Lowered(directory), {}});
        for (const uint32_t gram : Grams(directory))
            folderGrams_[gram].push_back(place->second);
    }
    return place->second;
}

void LibraryNameIndex::Add(TSharedFile& file) {
    if (file.matchId_ != NoId) Remove(file);
    const auto id = uint32_t(files_.size());
    file.matchId_ = id;
    files_.push_back(&file);
    for (const uint32_t gram : Grams(file.FileName()))
        GramPosting(nameSlots_, namePostings_, gram).ids.push_back(id);
    const uint32_t folder = FolderOf(file.Directory());
    folders_[folder].files.ids.push_back(id);
}

void LibraryNameIndex::Remove(TSharedFile& file) {
    const uint32_t id = file.matchId_;
    if (id == NoId || id >= files_.size() || files_[id] != &file) return;
    file.matchId_ = NoId;
    files_[id] = nullptr;
    ++deadFiles_;
    for (const uint32_t gram : Grams(file.FileName()))
        if (nameSlots_[gram] != 0) Forgotten(namePostings_[nameSlots_[gram] - 1]);
    if (const auto folder = folderIds_.find(file.Directory()); folder != folderIds_.end())
        Forgotten(folders_[folder->second].files);
    if (deadFiles_ > Count() + RenumberSlack) Renumber();
}

void LibraryNameIndex::Clear() {
    for (TSharedFile* file : files_)
        if (file) file->matchId_ = NoId;
    *this = LibraryNameIndex();
}

// Ids of files gone are dropped; the others keep their order.
void LibraryNameIndex::Renumber() {
    std::vector<TSharedFile*> living;
    living.reserve(Count());
    for (TSharedFile* file : files_)
        if (file) living.push_back(file);
    Clear();
    for (TSharedFile* file : living)
        Add(*file);
}

std::vector<uint32_t> LibraryNameIndex::Intersection(PostingLists lists, bool filesAlive,
                                                     std::size_t limit, bool& tooMany) const {
    tooMany = false;
    if (lists.empty() || std::find(lists.begin(), lists.end(), nullptr) != lists.end()) return {};
    std::sort(lists.begin(), lists.end(),
              [](const auto* a, const auto* b) { return a->size() < b->size(); });
    std::vector<uint32_t> ids;
    ids.reserve(lists.front()->size());
    for (const uint32_t id : *lists.front())
        if (!filesAlive || FileAlive(id)) ids.push_back(id);
    for (std::size_t i = 1; i < lists.size() && !ids.empty(); ++i)
        KeepCommon(ids, *lists[i]);
    tooMany = ids.size() > limit;
    if (tooMany) return {};
    return ids;
}

LibraryNameIndex::PostingLists
LibraryNameIndex::NameLists(const std::vector<uint32_t>& grams) const {
    PostingLists lists;
    for (const uint32_t gram : grams) {
        const Posting* posting = FindPosting(nameSlots_, namePostings_, gram);
        lists.push_back(posting ? &posting->ids : nullptr);
    }
    return lists;
}

LibraryNameIndex::PostingLists
LibraryNameIndex::FolderLists(const std::vector<uint32_t>& grams) const {
    PostingLists lists;
    for (const uint32_t gram : grams) {
        const auto found = folderGrams_.find(gram);
        lists.push_back(found == folderGrams_.end() ? nullptr : &found->second);
    }
    return lists;
}

// One word of a path match: the files whose name may hold it and the files of the folders
// that hold it.
std::vector<uint32_t> LibraryNameIndex::PathCandidates(const std::string& word, std::size_t limit,
                                                       bool& tooMany) const {
    const std::vector<uint32_t> grams = Grams(word);
    bool unused = false;
    std::vector<uint32_t> ids = Intersection(NameLists(grams), true, limit, tooMany);
    if (tooMany) return {};
    for (const uint32_t folder : Intersection(FolderLists(grams), false, SIZE_MAX, unused)) {
        const Folder& f = folders_[folder];
        if (f.lowered.find(word) == std::string::npos) continue;
        if (ids.size() + f.files.ids.size() - f.files.dead > limit) {
            tooMany = true;
            return {};
        }
        for (const uint32_t id : f.files.ids)
            if (FileAlive(id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool LibraryNameIndex::FileCandidates(std::span<const std::string> words, bool matchPath,
                                      std::vector<uint32_t>& out) const {
    const std::size_t limit =
        std::max(FewCandidates, std::size_t(std::sqrt(WalkFactor * double(Count()))));
    bool tooMany = false;
    if (!matchPath) {
        // Every word lies in the name: every gram of every word does.
        std::vector<uint32_t> grams;
        for (const std::string& word : words) {
            const std::vector<uint32_t> more = Grams(word);
            grams.insert(grams.end(), more.begin(), more.end());
        }
        if (grams.empty()) return false;
        out = Intersection(NameLists(grams), true, limit, tooMany);
        return !tooMany;
    }
    // A word lies in the folder or in the name: the word with the fewest files gives them.
    bool found = false;
    for (const std::string& word : words) {
        if (word.size() < GramSize) continue;
        bool wordTooMany = false;
        std::vector<uint32_t> ids = PathCandidates(word, found ? out.size() : limit, wordTooMany);
        if (wordTooMany) continue;
        out = std::move(ids);
        found = true;
        if (out.empty()) break;
    }
    return found;
}

void LibraryNameIndex::Walk(TSharedFileLst& library, std::span<const std::string> words,
                            bool matchPath, const Visit& visit) const {
    std::string path; // one buffer for the paths of every file
    for (const TData* c = library.FirstChild; c; c = c->Next) {
        const auto& file = *static_cast<const TSharedFile*>(c);
        bool matches = words.empty();
        if (!matches && matchPath) {
            path.assign(file.Directory());
            path.append(file.FileName());
            matches = ContainsAllFolded(path, words);
        } else if (!matches) {
            matches = ContainsAllFolded(file.FileName(), words);
        }
        if (matches && !visit(file)) return;
    }
}

void LibraryNameIndex::Match(TSharedFileLst& library, std::span<const std::string> words,
                             bool matchPath, const Visit& visit) {
    std::vector<uint32_t> ids;
    if (words.empty() || !FileCandidates(words, matchPath, ids)) {
        Walk(library, words, matchPath, visit);
        return;
    }
    // In list order first: the test of the walk then runs until the results are complete.
    std::vector<TSharedFile*> files;
    files.reserve(ids.size());
    for (const uint32_t id : ids)
        files.push_back(files_[id]);
    library.SortInListOrder(files);
    std::string path;
    for (const TSharedFile* file : files) {
        if (matchPath) {
            path.assign(file->Directory());
            path.append(file->FileName());
        }
        if (ContainsAllFolded(matchPath ? std::string_view(path) : file->FileName(), words) &&
            !visit(*file))
            return;
    }
}
