#pragma once
// Text chores of sharing: ASCII case folding and the parts of a path. Paths use '/';
// a directory part keeps its trailing '/'.
#include <string>
#include <string_view>

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// "/a/b/" of "/a/b/c.mp3"; empty when the path holds no '/'.
std::string DirectoryPart(std::string_view path);
// "c.mp3" of "/a/b/c.mp3".
std::string NamePart(std::string_view path);
// ".mp3" of "c.mp3": from the last '.' of the name; empty when the name has none.
std::string ExtensionPart(std::string_view path);
std::string WithTrailingSlash(std::string_view directory);
// Trailing '/' removed; the root stays "/".
std::string WithoutTrailingSlash(std::string_view directory);
// directory + '/' + name, without doubling a '/' the directory ends in.
std::string JoinPath(std::string_view directory, std::string_view name);
