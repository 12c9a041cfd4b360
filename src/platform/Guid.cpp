/*
 * Makes random 16-byte identifiers and converts them to and from braced text. Both conversions
 * walk the same table of digit positions, so text written here reads back to the same bytes.
 */
#include "platform/Guid.h"

#include "platform/Random.h"

namespace {
// Positions of the 16 bytes' first hexadecimal digit inside "{xxxxxxxx-xxxx-...}".
constexpr int DigitPosition[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

TGuid NewGuid() {
    TGuid guid;
    for (auto& b : guid)
        b = uint8_t(Random::Below(256));
    return guid;
}

std::string GuidToText(const TGuid& guid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "{00000000-0000-0000-0000-000000000000}";
    for (int i = 0; i < 16; ++i) {
        // The high half goes first: a first byte of 0xA7 puts 'A' at position 1 and '7' at
        // position 2.
        text[DigitPosition[i]] = digits[guid[i] >> 4];
        text[DigitPosition[i] + 1] = digits[guid[i] & 15];
    }
    return text;
}

bool GuidFromText(const std::string& text, TGuid& guid) {
    // The length is tested first, since every fixed index below relies on it.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (int pos : {9, 14, 19, 24})
        if (text[pos] != '-') return false;
    // Filled apart, so a bad digit leaves the caller's guid untouched.
    TGuid result;
    for (int i = 0; i < 16; ++i) {
        const int hi = HexValue(text[DigitPosition[i]]);
        const int lo = HexValue(text[DigitPosition[i] + 1]);
        if (hi < 0 || lo < 0) return false;
        result[i] = uint8_t(hi * 16 + lo);
    }
    guid = result;
    return true;
}
