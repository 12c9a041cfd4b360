#include "core/FieldCodec.h"

#include "platform/Random.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {
uint8_t T[256];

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

template <typename Int> Int ParseWhole(const std::string& text) {
    Int value{};
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign itself, so a plus may lead only a digit.
    if (last - first >= 2 && *first == '+' && first[1] >= '0' && first[1] <= '9') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        throw DataFileError("not a number: " + text.substr(0, 40));
    return value;
}
} // namespace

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
    const unsigned s = Random::Below(254) + 1;
    PutRaw(f, uint8_t(s));
    PutRaw(f, uint8_t(length & 0xff));
    PutRaw(f, uint8_t(length >> 8));
    for (size_t i = 0; i < length; ++i)
        PutRaw(f, uint8_t(uint8_t(text[i]) + T[(s + i) & 0xff]));
    if (s != 254) std::swap(T[s - 1], T[s + 1]);
}

std::string TBaseData::ReadString(TextFile& f) {
    const unsigned s = GetRaw(f);
    const size_t low = GetRaw(f);
    const size_t length = low | size_t(GetRaw(f)) << 8;
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = char(uint8_t(GetRaw(f) - T[(s + i) & 0xff]));
    // A reader out of step may see 0 or 255 here; the swap stays inside the table.
    if (s >= 1 && s < 254) std::swap(T[s - 1], T[s + 1]);
    return text;
}

void TBaseData::WriteInteger(TextFile& f, int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

int32_t TBaseData::ReadInteger(TextFile& f) {
    return ParseWhole<int32_t>(ReadString(f));
}

void TBaseData::WriteCardinal(TextFile& f, uint32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

uint32_t TBaseData::ReadCardinal(TextFile& f) {
    return ParseWhole<uint32_t>(ReadString(f));
}

void TBaseData::WriteFloat(TextFile& f, double value) {
    // Independent of the C locale, which the application sets from the environment.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    WriteString(f, std::string_view(buffer, size_t(result.ptr - buffer)));
}

double TBaseData::ReadFloat(TextFile& f) {
    const std::string text = ReadString(f);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw DataFileError("not a float: " + text.substr(0, 40));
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
    for (size_t i = 0; i < length; ++i)
        PutRaw(f, uint8_t(text[i]));
}

std::string TBaseData::ReadPlainString(TextFile& f) {
    const size_t low = GetRaw(f);
    const size_t length = low | size_t(GetRaw(f)) << 8;
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = char(GetRaw(f));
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
