/*
 * Turns raw file names, byte counts and times into what the user reads, with each public function
 * working from its arguments alone.
 */
#include "downloads/DownloadText.h"

#include "core/Format.h"
#include "platform/Clock.h"

#include <cmath>

namespace {
constexpr size_t ShortNameCut = 15;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
} // namespace

std::string MakeShortName(std::string_view fileName) {
    std::string shortName;
    for (size_t i = 0; i < fileName.size(); ++i) {
        const char c = fileName[i];
        if (IsLetterOrDigit(c)) {
            shortName += c;
            continue;
        }
        if (i > 0 && !shortName.empty() && shortName.back() == ' ') continue;
        // Tested at a separator only, so a word is never split and a long one may pass the limit:
        // "My Song Live" has 12 characters and goes on, "My Song Live 2003" has 17 and stops.
        if (shortName.size() > ShortNameCut) break;
        shortName += ' ';
    }
    const size_t first = shortName.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return shortName.substr(first, shortName.find_last_not_of(' ') - first + 1);
}

int DisplayedPercentage(int64_t downloaded, int64_t fileSize) {
    if (fileSize <= 0) return 0;
    // Multiplying first keeps whole percentages exact, so that 3 % lands on the half.
    const double value = double(downloaded) * 100.0 / double(fileSize) - 0.5;
    const double below = std::floor(value);
    const double fraction = value - below;
    // A half goes to the even neighbour: 3 % gives 2.5 and shows 2, 4 % gives 3.5 and shows 4.
    // Nothing downloaded gives -0.5, floored to -1, which is odd, so it shows 0.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0)) return int(below) + 1;
    return int(below);
}

int WholePercentage(int64_t downloaded, int64_t fileSize) {
    if (fileSize <= 0) return 0;
    return int(downloaded * 100 / fileSize);
}

std::string DateTimeText(double dateTime) {
    const Clock::Parts t = Clock::Decode(dateTime);
    return ZeroPad(t.year, 4) + "-" + ZeroPad(t.month, 2) + "-" + ZeroPad(t.day, 2) + " " +
           ZeroPad(t.hour, 2) + ":" + ZeroPad(t.minute, 2) + ":" + ZeroPad(t.second, 2);
}
