#pragma once
// The field codec of the data file and the remote settings file: a raw byte layer that
// escapes control characters, and field kinds on top of it, strings scrambled through a
// program-wide table that is rebuilt from a key at every save and load.
#include "core/Address.h"
#include "core/TextFile.h"
#include "platform/Guid.h"

#include <cstdint>
#include <string>
#include <string_view>

class TBaseData {
public:
    virtual ~TBaseData() = default;

    // One byte through the escaping layer only (the data file's format version).
    static void WriteRawByte(TextFile& f, uint8_t value);
    static uint8_t ReadRawByte(TextFile& f);
    static void WriteBoolean(TextFile& f, bool value);
    static bool ReadBoolean(TextFile& f);
    static void WriteByte(TextFile& f, uint8_t value);
    static uint8_t ReadByte(TextFile& f);
    static void WriteTag(TextFile& f, uint8_t tag) { WriteByte(f, tag); }
    static uint8_t ReadTag(TextFile& f) { return ReadByte(f); }
    static void WriteWord(TextFile& f, uint16_t value);
    static uint16_t ReadWord(TextFile& f);
    static void WriteString(TextFile& f, std::string_view text);
    static std::string ReadString(TextFile& f);
    static void WriteInteger(TextFile& f, int32_t value);
    static int32_t ReadInteger(TextFile& f);
    static void WriteCardinal(TextFile& f, uint32_t value);
    static uint32_t ReadCardinal(TextFile& f);
    static void WriteFloat(TextFile& f, double value);
    static double ReadFloat(TextFile& f);
    static void WriteDateTime(TextFile& f, double value) { WriteFloat(f, value); }
    static double ReadDateTime(TextFile& f) { return ReadFloat(f); }
    static void WriteWholeFloat(TextFile& f, double value);
    static double ReadWholeFloat(TextFile& f);
    static void WriteGuid(TextFile& f, const TGuid& guid);
    static TGuid ReadGuid(TextFile& f);
    static void WriteAddress(TextFile& f, const TAddressRecord& address);
    static TAddressRecord ReadAddress(TextFile& f);
    static void WritePlainString(TextFile& f, std::string_view text);
    static std::string ReadPlainString(TextFile& f);
    static std::string ReadDottedQuad(TextFile& f);

    // Draws a new key string, rebuilds the table from it and returns it.
    static std::string NewKey();
    // Rebuilds the table from a stored key string.
    static void SetKey(std::string_view key);
};
