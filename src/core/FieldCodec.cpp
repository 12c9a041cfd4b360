#include "core/FieldCodec.h"

#include "platform/Random.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Runs of bytes through the raw layer, worked in the stream's buffer (a friend of it).
// Get may write up to Slack bytes past the n it decodes.
struct RawLayer {
    static constexpr size_t Slack = 8;
    static void Put(TextFile& f, const uint8_t* bytes, size_t n, const uint8_t* offsets,
                    unsigned start);
    static void Get(TextFile& f, uint8_t* bytes, size_t n, const uint8_t* offsets, unsigned start);
};

namespace {
uint8_t T[256];
const uint8_t NoOffsets[256] = {};

// Control characters travel as the escape 31 followed by the value + 84.
inline void PutRaw(TextFile& f, uint8_t v) {
    if (v < 32) {
        f.PutChar(31);
        f.PutChar(uint8_t(v + 84));
    } else {
        f.PutChar(v);
    }
}

inline uint8_t GetRaw(TextFile& f) {
    const uint8_t c = f.GetChar();
    if (c != 31) return c;
    return uint8_t(f.GetChar() - 84);
}

template <typename Int> Int ParseWhole(std::string_view text) {
    Int value{};
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign itself, so a plus may lead only a digit.
    if (last - first >= 2 && *first == '+' && first[1] >= '0' && first[1] <= '9') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        throw DataFileError("not a number: " + std::string(text.substr(0, 40)));
    return value;
}

#if defined(__x86_64__)
// Decoding eight raw bytes at once: which of them are the escape 31 decides, through this
// table, which bytes carry the characters and which of those are escaped values. An
// escape takes the next byte whatever it is, as the byte-wise reader does.
struct EscapeBlock {
    uint8_t count;    // characters decoded
    uint8_t consumed; // bytes used: 7 when the last byte opens an escape
    uint8_t source[8];
    uint8_t minus[8];
};

constexpr std::array<EscapeBlock, 256> MakeEscapeBlocks() {
    std::array<EscapeBlock, 256> blocks{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        EscapeBlock& b = blocks[mask];
        unsigned p = 0;
        while (p < 8) {
            const bool escape = mask >> p & 1;
            if (escape && p == 7) break;
            b.source[b.count] = uint8_t(escape ? p + 1 : p);
            b.minus[b.count] = escape ? 84 : 0;
            ++b.count;
            p += escape ? 2 : 1;
        }
        b.consumed = uint8_t(p);
    }
    return blocks;
}

constexpr std::array<EscapeBlock, 256> EscapeBlocks = MakeEscapeBlocks();

// Bit j set when in[j] is 31, for the 64 bytes at in.
inline uint64_t EscapeMask64(const uint8_t* in) {
    const __m128i escape = _mm_set1_epi8(31);
    const auto mask16 = [&](int q) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        return uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, escape))));
    };
    return mask16(0) | mask16(1) << 16 | mask16(2) << 32 | mask16(3) << 48;
}

// The eight offsets from offsets[at mod 256] on, wrapping around the table.
inline uint64_t OffsetsAt(const uint8_t* offsets, size_t at) {
    at &= 0xff;
    uint8_t eight[8];
    if (at <= 248) {
        std::memcpy(eight, offsets + at, 8);
    } else {
        for (size_t j = 0; j < 8; ++j)
            eight[j] = offsets[(at + j) & 0xff];
    }
    uint64_t value;
    std::memcpy(&value, eight, 8);
    return value;
}

inline __m128i Load8(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

// The characters of one block of eight bytes at source, with their offsets from at on.
__attribute__((target("ssse3"))) inline __m128i
DecodeBlock(const uint8_t* source, const EscapeBlock& b, const uint8_t* offsets, size_t at) {
    const __m128i v =
        _mm_sub_epi8(_mm_shuffle_epi8(Load8(source), Load8(b.source)), Load8(b.minus));
    return _mm_sub_epi8(v, _mm_cvtsi64_si128(int64_t(OffsetsAt(offsets, at))));
}

struct DecodeProgress {
    size_t used;    // input bytes
    size_t decoded; // characters
};

// Decodes characters eight at a time while eight bytes of input remain, so that only the
// last few bytes of a buffer go the slow way; i characters of n are decoded already.
__attribute__((target("ssse3"))) DecodeProgress
DecodeBlocksSsse3(const uint8_t* in, size_t available, uint8_t* bytes, size_t i, size_t n,
                  const uint8_t* offsets, unsigned start) {
    size_t k = 0;
    // Whole blocks, their escapes found for a 64-byte window at once. Without an escaped
    // escape in the window every 31 opens an escape, and a block uses seven bytes exactly
    // when its last byte is 31: the next block's place then needs no table lookup.
    // Placeholders written past a block's count are overwritten by the next block.
    while (n - i >= 8 && available - k >= 64) {
        const uint64_t window = EscapeMask64(in + k);
        const bool simple = (window & window >> 1) == 0;
        size_t w = 0;
        while (w <= 56 && n - i >= 8) {
            const EscapeBlock& b = EscapeBlocks[window >> w & 0xff];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i),
                             DecodeBlock(in + k + w, b, offsets, start + i));
            i += b.count;
            w += simple ? 8 - (window >> (w + 7) & 1) : b.consumed;
        }
        k += w;
    }
    // The last characters, which may be fewer than a block holds; the rest of the block
    // lands in the slack behind them.
    const __m128i escape = _mm_set1_epi8(31);
    while (i < n && available - k >= 8) {
        const __m128i raw = Load8(in + k);
        const EscapeBlock& b =
            EscapeBlocks[unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, escape))) & 0xff];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i),
                         DecodeBlock(in + k, b, offsets, start + i));
        const size_t taken = std::min<size_t>(n - i, b.count);
        i += taken;
        k += taken == b.count ? b.consumed : b.source[taken - 1] + 1u;
    }
    return {k, i};
}

const bool HasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

struct ScrambledHeader {
    unsigned start;
    size_t length;
};

ScrambledHeader ReadScrambledHeader(TextFile& f) {
    const unsigned start = GetRaw(f);
    const size_t low = GetRaw(f);
    return {start, low | size_t(GetRaw(f)) << 8};
}

void EndScrambled(unsigned start) {
    // A reader out of step may see 0 or 255 here; the swap stays inside the table.
    if (start >= 1 && start < 254) std::swap(T[start - 1], T[start + 1]);
}

// Reads a scrambled string into the caller's small buffer, or into spill when it is
// longer: numbers are read without a heap allocation.
std::string_view ReadShortScrambled(TextFile& f, char (&small)[64], std::string& spill) {
    const ScrambledHeader h = ReadScrambledHeader(f);
    char* text = small;
    if (h.length + RawLayer::Slack > sizeof small) {
        spill.assign(h.length + RawLayer::Slack, '\0');
        text = spill.data();
    }
    RawLayer::Get(f, reinterpret_cast<uint8_t*>(text), h.length, T, h.start);
    EndScrambled(h.start);
    return {text, h.length};
}
} // namespace

// The raw layer over a run of bytes, each offset by offsets[(start + i) mod 256], straight
// in the stream's buffer. Writing is branch-free per byte (the second byte is always
// stored and kept only after an escape): control characters are common in scrambled text
// and would defeat prediction. Reading takes blocks of eight where it can.
void RawLayer::Put(TextFile& f, const uint8_t* bytes, size_t n, const uint8_t* offsets,
                   unsigned start) {
    size_t i = 0;
    while (i < n) {
        if (f.pos_ + 2 > f.writeEnd_) f.Flush(); // raises unless the stream is written
        const size_t chunk = std::min(n - i, (f.writeEnd_ - f.pos_) / 2);
        uint8_t* out = f.data_ + f.pos_;
        uint8_t* const begin = out;
        for (const size_t stop = i + chunk; i < stop; ++i) {
            const auto v = uint8_t(bytes[i] + offsets[(start + i) & 0xff]);
            const bool control = v < 32;
            out[0] = control ? uint8_t(31) : v;
            out[1] = uint8_t(v + 84);
            out += 1 + control;
        }
        f.pos_ += size_t(out - begin);
    }
}

void RawLayer::Get(TextFile& f, uint8_t* bytes, size_t n, const uint8_t* offsets, unsigned start) {
    size_t i = 0;
    while (i < n) {
        const size_t available = f.pos_ < f.readEnd_ ? f.readEnd_ - f.pos_ : 0;
        if (available < 2) {
            // At the end of the buffer: one character at a time, refilling as needed.
            bytes[i] = uint8_t(GetRaw(f) - offsets[(start + i) & 0xff]);
            ++i;
            continue;
        }
        const uint8_t* in = f.data_ + f.pos_;
        size_t k = 0;
#if defined(__x86_64__)
        if (HasSsse3) {
            const DecodeProgress progress =
                DecodeBlocksSsse3(in, available, bytes, i, n, offsets, start);
            k = progress.used;
            i = progress.decoded;
        }
#endif
        // The rest one character at a time; chunk characters take at most 2 * chunk bytes.
        const size_t chunk = std::min(n - i, (available - k) / 2);
        for (const size_t stop = i + chunk; i < stop; ++i) {
            uint8_t v = in[k++];
            if (v == 31) v = uint8_t(in[k++] - 84);
            bytes[i] = uint8_t(v - offsets[(start + i) & 0xff]);
        }
        f.pos_ += k;
    }
}

void TBaseData::SetKey(std::string_view key) {
    // The key is padded with blanks to 300 characters; the table takes 256 of them at
    // positions spread by a step prime to 300, so it depends on the key alone.
    std::string padded(key);
    if (padded.size() < 300) padded.resize(300, ' ');
    for (int i = 0; i < 256; ++i)
        T[i] = uint8_t(padded[size_t((i * 37 + 11) % 300)]);
}

std::string TBaseData::NewKey() {
    const size_t length = 879 + Random::Below(99);
    std::string key(length, ' ');
    for (auto& c : key)
        c = char(14 + Random::Below(240));
    SetKey(key);
    return key;
}

void TBaseData::WriteRawByte(TextFile& f, uint8_t value) {
    PutRaw(f, value);
}

uint8_t TBaseData::ReadRawByte(TextFile& f) {
    return GetRaw(f);
}

void TBaseData::WriteBoolean(TextFile& f, bool value) {
    PutRaw(f, uint8_t((value ? 140 : 100) + Random::Below(30)));
}

bool TBaseData::ReadBoolean(TextFile& f) {
    return GetRaw(f) >= 139;
}

void TBaseData::WriteByte(TextFile& f, uint8_t value) {
    PutRaw(f, uint8_t(value + T[16]));
}

uint8_t TBaseData::ReadByte(TextFile& f) {
    return uint8_t(GetRaw(f) - T[16]);
}

void TBaseData::WriteWord(TextFile& f, uint16_t value) {
    WriteByte(f, uint8_t(value >> 8));
    WriteByte(f, uint8_t(value & 0xff));
}

uint16_t TBaseData::ReadWord(TextFile& f) {
    const uint8_t high = ReadByte(f);
    return uint16_t(high << 8 | ReadByte(f));
}

void TBaseData::WriteString(TextFile& f, std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 65535);
    const unsigned start = Random::Below(254) + 1;
    PutRaw(f, uint8_t(start));
    PutRaw(f, uint8_t(length & 0xff));
    PutRaw(f, uint8_t(length >> 8));
    RawLayer::Put(f, reinterpret_cast<const uint8_t*>(text.data()), length, T, start);
    if (start != 254) std::swap(T[start - 1], T[start + 1]);
}

std::string TBaseData::ReadString(TextFile& f) {
    const ScrambledHeader h = ReadScrambledHeader(f);
    std::string text(h.length + RawLayer::Slack, '\0');
    RawLayer::Get(f, reinterpret_cast<uint8_t*>(text.data()), h.length, T, h.start);
    text.resize(h.length);
    EndScrambled(h.start);
    return text;
}

void TBaseData::WriteInteger(TextFile& f, int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

int32_t TBaseData::ReadInteger(TextFile& f) {
    char small[64];
    std::string spill;
    return ParseWhole<int32_t>(ReadShortScrambled(f, small, spill));
}

void TBaseData::WriteCardinal(TextFile& f, uint32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

uint32_t TBaseData::ReadCardinal(TextFile& f) {
    char small[64];
    std::string spill;
    return ParseWhole<uint32_t>(ReadShortScrambled(f, small, spill));
}

void TBaseData::WriteFloat(TextFile& f, double value) {
    // Independent of the C locale, which the application sets from the environment.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

double TBaseData::ReadFloat(TextFile& f) {
    char small[64];
    std::string spill;
    const std::string_view text = ReadShortScrambled(f, small, spill);
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last || text.empty())
        throw DataFileError("not a float: " + std::string(text.substr(0, 40)));
    return value;
}

void TBaseData::WriteWholeFloat(TextFile& f, double value) {
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    const double clamped = value != value ? 0.0 : std::clamp(value, low, high);
    WriteInteger(f, int32_t(clamped));
}

double TBaseData::ReadWholeFloat(TextFile& f) {
    return double(ReadInteger(f));
}

void TBaseData::WriteGuid(TextFile& f, const TGuid& guid) {
    WriteString(f, GuidToText(guid));
}

TGuid TBaseData::ReadGuid(TextFile& f) {
    TGuid guid;
    if (!GuidFromText(ReadString(f), guid)) throw DataFileError("not a GUID");
    return guid;
}

void TBaseData::WriteAddress(TextFile& f, const TAddressRecord& a) {
    WriteByte(f, a.Octet(4));
    WriteByte(f, a.Octet(2));
    WriteByte(f, uint8_t(a.Port() >> 8));
    WriteByte(f, uint8_t(a.Port() & 0xff));
    WriteByte(f, a.Octet(1));
    WriteByte(f, a.Octet(3));
}

TAddressRecord TBaseData::ReadAddress(TextFile& f) {
    TAddressRecord a;
    a.SetOctet(4, ReadByte(f));
    a.SetOctet(2, ReadByte(f));
    const uint8_t high = ReadByte(f);
    a.SetPort(uint16_t(high << 8 | ReadByte(f)));
    a.SetOctet(1, ReadByte(f));
    a.SetOctet(3, ReadByte(f));
    return a;
}

void TBaseData::WritePlainString(TextFile& f, std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 65535);
    PutRaw(f, uint8_t(length & 0xff));
    PutRaw(f, uint8_t(length >> 8));
    RawLayer::Put(f, reinterpret_cast<const uint8_t*>(text.data()), length, NoOffsets, 0);
}

std::string TBaseData::ReadPlainString(TextFile& f) {
    const size_t low = GetRaw(f);
    const size_t length = low | size_t(GetRaw(f)) << 8;
    std::string text(length + RawLayer::Slack, '\0');
    RawLayer::Get(f, reinterpret_cast<uint8_t*>(text.data()), length, NoOffsets, 0);
    text.resize(length);
    return text;
}

std::string TBaseData::ReadDottedQuad(TextFile& f) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        text += std::to_string(ReadByte(f));
    }
    return text;
}
