/*
 * Compares the file name in a peer's request with the names a library file goes by.
 * RequestedNameMatches tries the text as it was sent and then, if it holds a '%', its
 * percent-decoded form.
 */
#include "sharing/UploadName.h"

#include "core/TextCompare.h"
#include "sharing/SharedFile.h"

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Removes one slash at most. The result is a view into the caller's text and must not outlive it.
std::string_view WithoutLeadingSlash(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

bool MatchesAForm(const TSharedFile& file, std::string_view name) {
    return SameTextNoCase(name, file.AddedName()) || SameTextNoCase(name, file.FileName()) ||
           SameTextNoCase(name, WithoutLeadingSlash(file.FullPath()));
}
} // namespace

// Decodes in a single pass, so decoded text is not decoded again: "%2541" becomes "%41", not "A".
// A cut-off "%4" at the end is copied unchanged, because both digits must lie within the text.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool RequestedNameMatches(const TSharedFile& file, std::string_view requested) {
    // The undecoded text goes first so that a file whose real name contains something like "%20"
    // can still be found.
    if (MatchesAForm(file, requested)) return true;
    if (requested.find('%') == std::string_view::npos) return false;
    return MatchesAForm(file, PercentDecoded(requested));
}
