/*
 * Prepares names and keyword rows as lower-case text and tests an announced name, size and
 * extension against them. A row is split once by RowWords, and its words then serve AllWordsIn for
 * every name. The free functions keep no state; TypeKeyCache holds the extension lists of the
 * types asked for since its last Clear.
 */
#include "search/SearchFilter.h"

#include "core/Branches.h"
#include "core/TextCompare.h"
#include "sharing/FileType.h"
#include "sharing/FileTypeLst.h"

void LowerAsciiInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = char(AsciiLower(static_cast<unsigned char>(text[i])));
}

bool SizeWithinBounds(int32_t size, int32_t from, int32_t until, uint8_t sizeClass) {
    const int shift = 10 * (sizeClass < 2 ? sizeClass : 2);
    // Shifting in 64 bits keeps large bounds from wrapping: 4096 MB becomes 4294967296, where 32
    // bits would leave 0, which means no bound.
    const int64_t low = int64_t(from) << shift;
    const int64_t high = int64_t(until) << shift;
    return !((low != 0 && size < low) || (high != 0 && size > high));
}

std::vector<std::string> RowWords(std::string_view lowerRow) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= lowerRow.size()) {
        std::size_t end = lowerRow.find(' ', start);
        if (end == std::string_view::npos) end = lowerRow.size();
        if (end > start) words.emplace_back(lowerRow.substr(start, end - start));
        // Past the last word this gives size + 1, which ends the loop, also for an empty row.
        start = end + 1;
    }
    return words;
}

bool AllWordsIn(const std::vector<std::string>& words, std::string_view lowerName) {
    for (const std::string& word : words)
        if (lowerName.find(word) == std::string_view::npos) return false;
    return true;
}

bool ExtensionInKeys(std::string_view lowerName, std::string_view typeKeys) {
    const std::size_t dot = lowerName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == lowerName.size()) return false;
    // With keys "mp3;mp;" the extension mp first matches at 0, where a 3 follows, so the loop
    // searches on and succeeds at 4.
    const std::string_view extension = lowerName.substr(dot + 1);
    // extension + ';' without building it: a match followed by ';'.
    for (std::size_t at = typeKeys.find(extension); at != std::string_view::npos;
         at = typeKeys.find(extension, at + 1))
        if (at + extension.size() < typeKeys.size() && typeKeys[at + extension.size()] == ';')
            return true;
    return false;
}

std::string_view TypeKeyCache::Keys(int32_t type) {
    for (std::size_t i = 0; i < used_; ++i)
        if (entries_[i].first == type) return entries_[i].second;
    // Slots from used_ on are left from earlier announcements and reused for their string
    // capacity. Growing the vector may move the strings, so use a returned view before asking for
    // another type.
    if (used_ == entries_.size()) entries_.emplace_back();
    auto& [number, keys] = entries_[used_++];
    number = type;
    keys.clear();
    const TFileType* found =
        Branches.fileTypes ? Branches.fileTypes->FindTypeByIndex(type) : nullptr;
    for (const TData* c = found ? found->FirstChild : nullptr; c; c = c->Next) {
        for (const char ch : static_cast<const TFileExt*>(c)->Extension)
            keys += char(AsciiLower(static_cast<unsigned char>(ch)));
        keys += ';';
    }
    if (keys.empty()) keys.push_back(';');
    return keys;
}
