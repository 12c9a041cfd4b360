/*
 * Turns a name that came with a download into a path where nothing exists yet. CleanFileName has
 * to run first, because NumberedName and FreeTargetPath take its result as it is. Both shorten
 * through SplitName and Fit, so a numbered name keeps the same length limit as the plain one.
 */
#include "downloads/TargetName.h"

#include "sharing/PathText.h"

#include <sys/stat.h>

namespace {
constexpr std::string_view Forbidden("\\/:*\"<>|", 8);
// Longer extensions are not worth keeping whole when the name must be cut.
constexpr size_t LongestKeptExtension = 32;
constexpr int MostNumbers = 100000;

// In UTF-8 the bytes after a character's first have the form 10xxxxxx.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most bytes bytes of text, cut before a character that would be split.
std::string CutTo(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    // text[end] is the first byte left out; if it continues a character, the cut moves back to
    // that character's start. "aé" cut to 2 bytes gives "a".
    size_t end = bytes;
    while (end > 0 && IsContinuationByte(text[end]))
        --end;
    return std::string(text.substr(0, end));
}

// stem + suffix + extension within MaxFileNameBytes, the stem giving way first.
std::string Fit(const std::string& stem, const std::string& suffix, const std::string& extension) {
    const std::string tail = suffix + extension;
    if (tail.size() >= MaxFileNameBytes) return CutTo(stem + tail, MaxFileNameBytes);
    // A stem of 300 bytes with "(12)" and ".mp3" has a tail of 8, so 247 bytes of the stem remain.
    return CutTo(stem, MaxFileNameBytes - tail.size()) + tail;
}

void SplitName(const std::string& name, std::string& stem, std::string& extension) {
    extension = ExtensionPart(name);
    // An extension that is too long counts as part of the stem, so stem + extension is still the
    // whole name.
    if (extension.size() > LongestKeptExtension) extension.clear();
    stem = name.substr(0, name.size() - extension.size());
}
} // namespace

std::string CleanFileName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean)
        if (c == '\0' || Forbidden.find(c) != std::string_view::npos) c = ' ';
    if (clean.empty() || clean == "." || clean == "..") return "Download";
    if (clean.size() <= MaxFileNameBytes) return clean;
    std::string stem, extension;
    SplitName(clean, stem, extension);
    return Fit(stem, "", extension);
}

std::string NumberedName(const std::string& cleanName, int n) {
    if (n == 0) return cleanName;
    std::string stem, extension;
    SplitName(cleanName, stem, extension);
    return Fit(stem, "(" + std::to_string(n) + ")", extension);
}

bool PathTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string FreeTargetPath(const std::string& directory, const std::string& cleanName) {
    // Number 0 tries the plain name first; the bound ends the search in a crowded directory, and
    // the caller then gets an empty path.
    for (int n = 0; n < MostNumbers; ++n) {
        const std::string path = directory + NumberedName(cleanName, n);
        if (!PathTaken(path)) return path;
    }
    return {};
}
