#pragma once
// Where a finished download is written: its name made safe for the file system, and a
// free name in the target directory ("song(1).mp3" when "song.mp3" is taken).
#include <string>
#include <string_view>

// Longest file name, in bytes, that the file systems take.
constexpr size_t MaxFileNameBytes = 255;

// Backslash, slash, colon, asterisk, double quote, less-than, greater-than, vertical bar and
// NUL become blanks; an empty name, "." and ".." become "Download". A name longer than
// MaxFileNameBytes loses the end of its stem, never a part of a character, and keeps its
// extension when that is short.
std::string CleanFileName(std::string_view name);
// The name with "(n)" before its extension, shortened to fit; n 0 is the name itself.
std::string NumberedName(const std::string& cleanName, int n);
// directory (with trailing '/') + the first numbered form of the clean name under which
// nothing exists yet; empty when there is none.
std::string FreeTargetPath(const std::string& directory, const std::string& cleanName);
// True when anything exists under the path, a dangling link included.
bool PathTaken(const std::string& path);
