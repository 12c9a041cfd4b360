#pragma once
// The tests that an announced file name and size must pass to reach a search. They work
// on lower-cased text: the name is lowered once per announcement, the rows once per edit.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ASCII letters folded into out, which keeps its capacity between calls.
void LowerAsciiInto(std::string_view text, std::string& out);

// Outside the bounds when a bound is set (not 0) and the size lies beyond it. The bounds
// count in units of 1024 to the power sizeClass (at most 2); a scaled bound beyond the
// 32-bit sizes simply lets every file below it in.
bool SizeWithinBounds(int32_t size, int32_t from, int32_t until, uint8_t sizeClass);

// The words of a row as the contain test looks for them: split at single spaces, empty
// words (they count as found) left out.
std::vector<std::string> RowWords(std::string_view lowerRow);

// Every word occurs somewhere in the name. A row without words matches any name.
bool AllWordsIn(const std::vector<std::string>& words, std::string_view lowerName);

// The extension of the name (after its last '.') followed by ';' occurs anywhere in
// typeKeys, the lower-cased extension list of a type with ';' after every entry. A name
// without extension, or with an empty one, fails.
bool ExtensionInKeys(std::string_view lowerName, std::string_view typeKeys);

// typeKeys of the file types, built at most once per announcement however many searches
// filter by the same type.
class TypeKeyCache {
public:
    // Forgets the keys (the types may change between announcements).
    void Clear() { used_ = 0; }
    // An unknown type has no extensions: ";" only.
    std::string_view Keys(int32_t type);

private:
    std::vector<std::pair<int32_t, std::string>> entries_;
    std::size_t used_ = 0;
};
