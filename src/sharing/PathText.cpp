/*
 * Folds ASCII case and cuts or joins paths purely as text, without asking the disk whether a path
 * exists. Results are new strings, so they outlive the views passed in. The path functions split
 * at the last '/', and joining builds on the slash rule of WithTrailingSlash.
 */
#include "sharing/PathText.h"

namespace {
// Bytes outside A-Z pass unchanged, so UTF-8 sequences stay intact and the locale plays no part.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
} // namespace

std::string AsciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = Lower(c);
    return result;
}

std::string AsciiUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = Upper(c);
    return result;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Folding never changes a length, so texts of unequal size cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string DirectoryPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string NamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last '/' belongs to a folder: "/a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return std::string(path.substr(dot));
}

std::string WithTrailingSlash(std::string_view directory) {
    std::string result(directory);
    // An empty directory becomes "/", so JoinPath("", "x") gives "/x".
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

std::string WithoutTrailingSlash(std::string_view directory) {
    std::string result(directory);
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    return WithTrailingSlash(directory) + std::string(name);
}
