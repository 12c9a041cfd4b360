/*
 * Turns an address into a code of fixed length and back. EncodeAddress pads the text to 15 slots,
 * gives each symbol one of three characters moved by a shift that depends on the slot, and
 * scatters the slots through SlotAt; DecodeAddress undoes these steps in reverse. Both use the
 * same tables, so a change to one can make codes already in file names unreadable.
 */
#include "downloads/AddressCode.h"

#include "platform/Random.h"

#include <algorithm>
#include <array>

namespace {
constexpr size_t TextLength = 15;
constexpr std::string_view Symbols = "0123456789.";
constexpr int ChoicesPerSymbol = 3;
constexpr int CodeCount = 33; // Symbols.size() * ChoicesPerSymbol
// Every letter and digit once; the first CodeCount stand for symbols, the rest appear
// only as fillers.
constexpr std::string_view CodeChars = "Q7XK2MD9RWB4TZ1HNF6PJC0SLV8GY3EA5UOI";
// Position in the code of each slot: slots 0-14 carry the text, 15-19 are fillers.
constexpr std::array<int, AddressCodeLength> SlotAt = {17, 3, 11, 0, 8,  19, 14, 5,  1, 12,
                                                       16, 6, 9,  2, 18, 13, 4,  10, 7, 15};

static_assert(CodeChars.size() == 36);
static_assert(Symbols.size() * ChoicesPerSymbol == CodeCount);

int Shift(size_t slot) {
    return int(slot * 7 + 5) % CodeCount;
}

int CodeIndex(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const size_t at = CodeChars.find(c);
    return at == std::string_view::npos ? -1 : int(at);
}
} // namespace

std::string EncodeAddress(std::string_view address) {
    std::string text(address.substr(0, TextLength));
    text.insert(0, TextLength - text.size(), '.');
    std::array<char, AddressCodeLength> slots{};
    for (size_t slot = 0; slot < TextLength; ++slot) {
        size_t symbol = Symbols.find(text[slot]);
        if (symbol == std::string_view::npos) symbol = 0;
        // For '1' in slot 0 the pick is 3, 4 or 5 and the shift 5, so indexes 8 to 10 give R, W or
        // B. Decoding R gives (8 - 5 + 33) % 33 = 3, and 3 / 3 is symbol 1 again.
        const int pick = int(symbol) * ChoicesPerSymbol + int(Random::Below(ChoicesPerSymbol));
        slots[slot] = CodeChars[size_t((pick + Shift(slot)) % CodeCount)];
    }
    for (size_t slot = TextLength; slot < AddressCodeLength; ++slot)
        slots[slot] = CodeChars[Random::Below(uint32_t(CodeChars.size()))];
    // SlotAt is indexed by position: position 0 takes slot 17, a filler, and position 3 takes slot
    // 0.
    std::string code(AddressCodeLength, ' ');
    for (size_t position = 0; position < AddressCodeLength; ++position)
        code[position] = slots[size_t(SlotAt[position])];
    return code;
}

std::string DecodeAddress(std::string_view code) {
    if (code.size() != AddressCodeLength) return {};
    std::array<int, AddressCodeLength> slots{};
    for (size_t position = 0; position < AddressCodeLength; ++position) {
        const int index = CodeIndex(code[position]);
        if (index < 0) return {};
        slots[size_t(SlotAt[position])] = index;
    }
    std::string text(TextLength, ' ');
    for (size_t slot = 0; slot < TextLength; ++slot) {
        if (slots[slot] >= CodeCount) return {};
        const int pick = (slots[slot] - Shift(slot) + CodeCount) % CodeCount;
        text[slot] = Symbols[size_t(pick / ChoicesPerSymbol)];
    }
    // For a text of dots alone the search gives npos; cut to the size, it yields an empty text
    // where substr would throw.
    return text.substr(std::min(text.find_first_not_of('.'), text.size()));
}
