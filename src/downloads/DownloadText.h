#pragma once
// Numbers and names of downloads as the user sees them and as queries use them.
#include <cstdint>
#include <string>
#include <string_view>

// The name reduced to letters, digits and single blanks, cut after about 16 characters at a
// word end: "My_Song - Live (2003).mp3" gives "My Song Live 2003".
std::string MakeShortName(std::string_view fileName);
// Shown percentage: downloaded / size x 100 - 0.5, rounded half to even; 0 for no size.
int DisplayedPercentage(int64_t downloaded, int64_t fileSize);
// Whole percentage, truncated; 0 for no size.
int WholePercentage(int64_t downloaded, int64_t fileSize);
// "2026-03-02 12:05:09".
std::string DateTimeText(double dateTime);
