/*
 * Turns sizes, speeds, counts, addresses and dates into text, and parses dotted addresses back.
 * Sizes and speeds go through Fixed and date fields through ZeroPad, while address parsing relies
 * on StrToIntOrZero, which yields 0 instead of failing. Fixed three-digit octets make the padded
 * address form sort as text in numeric order.
 */
#include "core/Format.h"

#include "platform/Files.h"

#include "core/ProgramClock.h"
#include "platform/Clock.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sys/stat.h>

namespace {
// Fixed-point text with "." as separator; to_chars never looks at the locale.
std::string Fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so sign, point and the one or two
    // decimals asked for here fit.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// An empty part becomes "000"; a part longer than three characters passes uncut.
std::string Pad3(std::string_view part) {
    std::string text(part);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

void AppendPadded(std::string& out, uint8_t octet) {
    out += char('0' + octet / 100);
    out += char('0' + octet / 10 % 10);
    out += char('0' + octet % 10);
}
} // namespace

std::string FormatSize(double bytes) {
    constexpr double Kilo = 1024.0;
    constexpr double Mega = Kilo * 1024.0;
    constexpr double Giga = Mega * 1024.0;
    constexpr double Tera = Giga * 1024.0;
    // The unit is chosen before rounding, so 1048575 bytes show as "1024.0 Kb", not "1.0 MB".
    // Negative values also end here.
    if (bytes < Kilo) return Fixed(bytes, 0) + " Bytes";
    if (bytes < Mega) return Fixed(bytes / Kilo, 1) + " Kb";
    if (bytes < Giga) return Fixed(bytes / Mega, 1) + " MB";
    if (bytes < Tera) return Fixed(bytes / Giga, 2) + " GB";
    return Fixed(bytes / Tera, 2) + " TB";
}

std::string FormatSpeed(double bytesPerSecond) {
    // 300 bytes per second give 300 * 3600 / 1048576 = 1.03, shown as "1.0 MB/h".
    return Fixed(bytesPerSecond * 3600.0 / 1048576.0, 1) + " MB/h";
}

std::string FormatCount(int64_t count) {
    const std::string digits = std::to_string(count);
    const size_t signLength = count < 0 ? 1 : 0;
    std::string text = digits.substr(0, signLength);
    const size_t length = digits.size() - signLength;
    for (size_t i = 0; i < length; ++i) {
        // A blank goes wherever the digits left are a multiple of three: with 7 digits, before
        // indexes 1 and 4. The sign is not counted, so -123 gets no blank after the minus.
        if (i > 0 && (length - i) % 3 == 0) text += ' ';
        text += digits[signLength + i];
    }
    return text;
}

std::string FileListCountText(int64_t count, int64_t maximum) {
    std::string text = "Currently there are " + FormatCount(count) + " files in the list.";
    if (count == maximum) text += " (This is the maximum capicity of this list)";
    return text;
}

std::string ZeroPad(int64_t number, int width) {
    std::string text = std::to_string(number);
    const size_t signLength = number < 0 ? 1 : 0;
    // Testing width first keeps a negative one from turning into a huge size_t. The sign counts
    // towards the width: -5 at width 3 gives "-05".
    if (width > 0 && text.size() < size_t(width))
        text.insert(signLength, size_t(width) - text.size(), '0');
    return text;
}

int32_t StrToIntOrZero(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    // from_chars accepts a minus but no plus, so the plus is skipped here.
    if (text[start] == '+') ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A value outside int32_t, an empty rest or trailing characters, even a blank, all give 0.
    if (error != std::errc() || end != last) return 0;
    return value;
}

std::string RemoveBlanks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ') result += c;
    return result;
}

std::string ShowControlChars(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes above 127 would be negative and pass the test below 16
        // without this cast.
        const auto code = uint8_t(c);
        if (code < 16) {
            result += '#';
            result += std::to_string(code);
        } else {
            result += c;
        }
    }
    return result;
}

TAddressRecord ParseAddress(std::string_view text, uint16_t port) {
    TAddressRecord address;
    address.SetPort(port);
    for (int octet = 1; octet <= 3; ++octet) {
        const size_t dot = text.find('.');
        // The text is not consumed here, so the last number lands in octet 4: "10.5" gives
        // 10.0.0.5.
        if (dot == std::string_view::npos) continue; // this octet stays 0
        address.SetOctet(octet, uint8_t(StrToIntOrZero(text.substr(0, dot)) & 0xff));
        text.remove_prefix(dot + 1);
    }
    address.SetOctet(4, uint8_t(StrToIntOrZero(text) & 0xff));
    return address;
}

std::string FormatAddressDotted(const TAddressRecord& address) {
    std::string text;
    for (int octet = 1; octet <= 4; ++octet) {
        if (octet > 1) text += '.';
        text += std::to_string(address.Octet(octet));
    }
    return text;
}

std::string FormatAddressPadded(const TAddressRecord& address) {
    std::string text;
    // Four groups of three digits and three dots.
    text.reserve(15);
    for (int octet = 1; octet <= 4; ++octet) {
        if (octet > 1) text += '.';
        AppendPadded(text, address.Octet(octet));
    }
    return text;
}

std::string FormatAddressPadded(const TAddressRecord& address, uint16_t& port) {
    port = address.Port();
    return FormatAddressPadded(address);
}

std::string FormatAddressWithPort(const TAddressRecord& address) {
    return FormatAddressPadded(address) + ":" + std::to_string(address.Port());
}

bool SameAddress(const TAddressRecord& a, const TAddressRecord& b) {
    return a == b;
}

bool SameHost(const TAddressRecord& a, const TAddressRecord& b) {
    for (int octet = 1; octet <= 4; ++octet)
        if (a.Octet(octet) != b.Octet(octet)) return false;
    return true;
}

std::string PadAddress(std::string_view dotted) {
    std::string text;
    for (int part = 1; part <= 4; ++part) {
        if (part > 1) text += '.';
        const size_t dot = part < 4 ? dotted.find('.') : std::string_view::npos;
        if (dot == std::string_view::npos) {
            text += Pad3(dotted);
            dotted = {};
        } else {
            text += Pad3(dotted.substr(0, dot));
            dotted.remove_prefix(dot + 1);
        }
    }
    return text;
}

std::string UnpadAddress(std::string_view padded) {
    if (padded.size() != 15) return std::string(padded);
    std::string text;
    // Groups start at 0, 4, 8 and 12; the separators between them are skipped without being
    // checked.
    for (size_t start = 0; start < 15; start += 4) {
        if (start > 0) text += '.';
        text += std::to_string(StrToIntOrZero(padded.substr(start, 3)));
    }
    return text;
}

std::string FormatDateTime(double dateTime) {
    const Clock::Parts t = Clock::Decode(dateTime);
    return ZeroPad(t.year, 4) + "-" + ZeroPad(t.month, 2) + "-" + ZeroPad(t.day, 2) + " " +
           ZeroPad(t.hour, 2) + ":" + ZeroPad(t.minute, 2) + ":" + ZeroPad(t.second, 2);
}

double FileDateTime(const std::string& fileName) {
    double modified = 0;
    return FileModified(fileName, modified) ? modified : Now();
}

bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    while (true) {
        const size_t dot = text.find('.');
        // Without a further dot, npos makes substr take the whole rest. A trailing dot leaves an
        // empty part, which is refused below.
        const std::string_view part = text.substr(0, dot);
        int value = -1;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() ||
            end != part.data() + part.size() || value > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}
