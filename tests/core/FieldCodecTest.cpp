/*
 * Round-trips values through the TBaseData field codec and feeds it forged, cut and random
 * streams. A table of cases pairs a writer with a checker for the same values, and helpers run
 * either side over a stream in memory or in a temporary file. The key table is not passed as an
 * argument but is state behind TBaseData, so a keyed stream is written as key, then fields, and
 * read as key, SetKey, then fields in the same order. Data that cannot be decoded is expected to
 * raise DataFileError.
 */
#include "core/FieldCodec.h"

#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <unistd.h>
#include <vector>

namespace {

// One field kind with the values it must carry: Write puts them into a stream, Check
// reads them back from a stream written by Write and compares.
struct FieldCase {
    const char* name;
    std::function<void(TextFile&)> write;
    // Must consume exactly what write produced: cases run back to back on one stream, so a
    // leftover byte would shift every case after this one.
    std::function<void(TextFile&)> check;
};

// Holds each byte value once in rising order. It is built by appending because the first character
// is a NUL, which would end a C string literal.
std::string AllByteValues() {
    std::string text;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int v = 0; v < 256; ++v)
        text += char(v);
    return text;
}

// Repeats a to z by position, so a shorter result is always a prefix of a longer one. The last
// character of Characters(300) has index 299, and 299 % 26 is 13, giving 'n'.
std::string Characters(size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = char('a' + i % 26);
    return text;
}

// SetOctet counts from 1, with octet 1 the leftmost in dotted form.
TAddressRecord Address(uint8_t o1, uint8_t o2, uint8_t o3, uint8_t o4, uint16_t port) {
    TAddressRecord a;
    a.SetOctet(1, o1);
    a.SetOctet(2, o2);
    a.SetOctet(3, o3);
    a.SetOctet(4, o4);
    a.SetPort(port);
    return a;
}

// Lengths are stored in two bytes. 300 is 1 * 256 + 44 and so needs both of them, and 65535 is the
// longest length they can express.
const std::vector<std::string> Strings = {
    "", "a", "Vandrel", Characters(300), AllByteValues(), Characters(65535),
};
// These are compared exactly after the round trip, so a value belongs here only if its stored text
// converts back to the same double. Pi is checked apart from them, with a tolerance.
const std::vector<double> Floats = {
    0.0, 1.5, -2.25, 1e300, -2.5e-300, 45123.75, 123456789012345.0, 0.1,
};
// The last GUID consists of sixteen different bytes, so swapping any two of them changes the value
// and is noticed.
const std::vector<TGuid> Guids = {
    TGuid{},
    TGuid{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0xff},
    TGuid{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc,
          0xfe},
};
// The last address puts 31, the escape character of the raw layer, into an octet and into both
// halves of the port (0x1f1f).
const std::vector<TAddressRecord> Addresses = {
    Address(1, 2, 3, 4, 6346),
    Address(255, 0, 255, 0, 0),
    Address(0, 0, 0, 0, 65535),
    Address(127, 0, 0, 31, 0x1f1f),
};

// Takes the values from the stream in list order, so they must have been written in that order.
// Callers name T explicitly because it cannot be deduced from a plain function passed as a
// std::function.
template <typename T>
void ExpectEachRead(TextFile& f, const std::vector<T>& values,
                    const std::function<T(TextFile&)>& read) {
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(read(f), values[i]) << "value " << i;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. Writer and checker of a case list their values separately; a change to one side needs the
// same change on the other.
const std::vector<FieldCase>& Cases() {
    static const std::vector<FieldCase> cases = {
        {"Boolean",
         [](TextFile& f) {
             // Contains both a change of value and a repeat, so a reader that toggles or sticks to
             // one value fails.
             for (bool b : {true, false, false, true})
                 TBaseData::WriteBoolean(f, b);
         },
         [](TextFile& f) {
             for (bool b : {true, false, false, true})
                 EXPECT_EQ(TBaseData::ReadBoolean(f), b);
         }},
        {"Byte",
         [](TextFile& f) {
             // 31 and 32 lie on either side of the raw layer's escape limit, 127 and 128 on either
             // side of the sign bit of a char.
             for (int v : {0, 1, 31, 32, 127, 128, 255})
                 TBaseData::WriteByte(f, uint8_t(v));
         },
         [](TextFile& f) {
             for (int v : {0, 1, 31, 32, 127, 128, 255})
                 EXPECT_EQ(TBaseData::ReadByte(f), v);
         }},
        {"Tag",
         [](TextFile& f) {
             for (int v : {0, 4, 255})
                 TBaseData::WriteTag(f, uint8_t(v));
         },
         [](TextFile& f) {
             for (int v : {0, 4, 255})
                 EXPECT_EQ(TBaseData::ReadTag(f), v);
         }},
        {"Word",
         [](TextFile& f) {
             // 255 and 256 cross from the low byte into the high one, and 0x1f1f has the escape
             // character in both bytes.
             for (int v : {0, 255, 256, 0x1f1f, 65535})
                 TBaseData::WriteWord(f, uint16_t(v));
         },
         [](TextFile& f) {
             for (int v : {0, 255, 256, 0x1f1f, 65535})
                 EXPECT_EQ(TBaseData::ReadWord(f), v);
         }},
        {"String",
         [](TextFile& f) {
             for (const auto& s : Strings)
                 TBaseData::WriteString(f, s);
         },
         [](TextFile& f) { ExpectEachRead<std::string>(f, Strings, TBaseData::ReadString); }},
        {"String longer than 65535 is cut and the stream stays in step",
         [](TextFile& f) {
             // 70000 does not fit into the two length bytes; unchecked it would wrap to 70000 -
             // 65536 = 4464. The writer must drop the last 4465 characters as well as limit the
             // length, or the Integer that follows would be read from the middle of the leftover
             // text.
             TBaseData::WriteString(f, Characters(70000));
             TBaseData::WriteInteger(f, 77);
         },
         [](TextFile& f) {
             EXPECT_EQ(TBaseData::ReadString(f), Characters(65535));
             EXPECT_EQ(TBaseData::ReadInteger(f), 77);
         }},
        {"Integer",
         [](TextFile& f) {
             for (int32_t v : {0, -1, 12345, INT32_MIN, INT32_MAX})
                 TBaseData::WriteInteger(f, v);
         },
         [](TextFile& f) {
             for (int32_t v : {0, -1, 12345, INT32_MIN, INT32_MAX})
                 EXPECT_EQ(TBaseData::ReadInteger(f), v);
         }},
        {"Cardinal",
         [](TextFile& f) {
             // 2147483648 is the first value beyond the signed 32-bit range, so a conversion
             // through int32_t on either side would show here.
             for (uint32_t v : {0u, 1u, 2147483648u, 4294967295u})
                 TBaseData::WriteCardinal(f, v);
         },
         [](TextFile& f) {
             for (uint32_t v : {0u, 1u, 2147483648u, 4294967295u})
                 EXPECT_EQ(TBaseData::ReadCardinal(f), v);
         }},
        {"Float",
         [](TextFile& f) {
             for (double v : Floats)
                 TBaseData::WriteFloat(f, v);
             TBaseData::WriteFloat(f, std::numbers::pi);
             TBaseData::WriteFloat(f, std::numeric_limits<double>::infinity());
         },
         [](TextFile& f) {
             ExpectEachRead<double>(f, Floats, TBaseData::ReadFloat);
             // Compared within 1e-14, so the stored text need not carry pi to the last bit.
             EXPECT_NEAR(TBaseData::ReadFloat(f), std::numbers::pi, 1e-14);
             EXPECT_EQ(TBaseData::ReadFloat(f), std::numeric_limits<double>::infinity());
         }},
        {"Date-time",
         [](TextFile& f) {
             for (double v : {0.0, 45123.75, -693593.0})
                 TBaseData::WriteDateTime(f, v);
         },
         [](TextFile& f) {
             for (double v : {0.0, 45123.75, -693593.0})
                 EXPECT_EQ(TBaseData::ReadDateTime(f), v);
         }},
        {"Whole float is truncated",
         [](TextFile& f) {
             for (double v : {0.0, 3.9, -3.9, 2147483647.0})
                 TBaseData::WriteWholeFloat(f, v);
         },
         [](TextFile& f) {
             // The fraction is cut towards zero: 3.9 becomes 3 and -3.9 becomes -3, where rounding
             // down would give -4.
             for (double v : {0.0, 3.0, -3.0, 2147483647.0})
                 EXPECT_EQ(TBaseData::ReadWholeFloat(f), v);
         }},
        {"GUID",
         [](TextFile& f) {
             for (const auto& g : Guids)
                 TBaseData::WriteGuid(f, g);
         },
         [](TextFile& f) { ExpectEachRead<TGuid>(f, Guids, TBaseData::ReadGuid); }},
        {"Network address",
         [](TextFile& f) {
             for (const auto& a : Addresses)
                 TBaseData::WriteAddress(f, a);
         },
         [](TextFile& f) { ExpectEachRead<TAddressRecord>(f, Addresses, TBaseData::ReadAddress); }},
        {"Plain string",
         [](TextFile& f) {
             // A plain string does not depend on the key table, which is what allows the key
             // itself to be stored in this form and read before SetKey.
             for (const auto& s : Strings)
                 TBaseData::WritePlainString(f, s);
         },
         [](TextFile& f) { ExpectEachRead<std::string>(f, Strings, TBaseData::ReadPlainString); }},
        {"Dotted quad from four Bytes",
         [](TextFile& f) {
             // The reader joins four separate Byte fields with dots, the first one written being
             // the leftmost; no string is stored.
             for (int v : {192, 168, 0, 1})
                 TBaseData::WriteByte(f, uint8_t(v));
         },
         [](TextFile& f) { EXPECT_EQ(TBaseData::ReadDottedQuad(f), "192.168.0.1"); }},
    };
    return cases;
}

// Writes a stream the way the data file begins: a new key, stored as a plain string,
// then the fields.
std::string WriteKeyed(const std::function<void(TextFile&)>& fields) {
    TextFile f;
    f.OpenWriteMemory();
    // SetKey is not called on the writing side: NewKey also puts the table of the key it returns
    // into use. It must therefore run before the first field is written.
    TBaseData::WritePlainString(f, TBaseData::NewKey());
    fields(f);
    f.Close();
    return f.TakeMemory();
}

// Counterpart of WriteKeyed. The key has to be read and set before the fields, because they decode
// through its table. The bytes are taken by value and moved into the stream, so callers can read
// the same text again. An exception from a read passes through to the caller, which the tests of
// bad input rely on.
void ReadKeyed(std::string bytes, const std::function<void(TextFile&)>& fields) {
    TextFile f;
    f.OpenReadMemory(std::move(bytes));
    TBaseData::SetKey(TBaseData::ReadPlainString(f));
    fields(f);
    f.Close();
}

// Has the signature of a field writer, so it can be called on an open file or handed to
// WriteKeyed. CheckAllCases walks the same table and so meets the fields in the same order.
void WriteAllCases(TextFile& f) {
    for (const auto& c : Cases())
        c.write(f);
}

void CheckAllCases(TextFile& f) {
    for (const auto& c : Cases()) {
        // Adds the case name to any failure reported inside check, whose own messages do not tell
        // the kind.
        SCOPED_TRACE(c.name);
        c.check(f);
    }
}

// Every character below 32 must be the escape 31, followed by a value + 84 (84..115).
void ExpectOnlyEscapedControls(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast, bytes from 128 up would be negative where char is signed and would be
        // taken for control characters.
        const auto c = uint8_t(bytes[i]);
        if (c >= 32) continue;
        ASSERT_EQ(c, 31) << "control character at " << i;
        // An escape as the last byte would have no value after it, and the next line would read
        // past the text.
        ASSERT_LT(i + 1, bytes.size());
        // Steps over the value as well, so that it is not examined as a character of its own. Byte
        // 1, for example, is stored as 31, 85.
        const auto d = uint8_t(bytes[++i]);
        EXPECT_TRUE(d >= 84 && d <= 115) << "escaped value at " << i;
    }
}

// A file of its own in /tmp, removed however the test ends.
struct TempFile {
    std::string path = "/tmp/vandrel-codec-XXXXXX";
    // mkstemp creates the file and writes its real name over the six X characters, so path must be
    // writable and end in them. The descriptor is closed at once because the tests open the file
    // by name.
    TempFile() { ::close(mkstemp(path.data())); }
    ~TempFile() { std::remove(path.c_str()); }
};

class FieldCodecTest : public ::testing::Test {
protected:
    // Every test starts from the same seed, so what it draws from Random does not depend on the
    // tests run before it.
    void SetUp() override { Random::Seed(20240601); }
};

// Gives each kind a stream and key of its own, so a failure points to one kind. The escape check
// covers the whole stream, the stored key included.
TEST_F(FieldCodecTest, EveryKindRoundTripsAndEscapesControlCharacters) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = WriteKeyed(c.write);
        ExpectOnlyEscapedControls(bytes);
        ReadKeyed(bytes, c.check);
    }
}

TEST_F(FieldCodecTest, AllKindsInOneStreamRoundTripThroughAFile) {
    // The table swaps of every string must stay in step across kinds and buffer refills.
    const TempFile file;
    // Points into file.path, so it is valid only while file lives. The streams are declared after
    // file and are therefore destroyed before it is removed.
    const char* path = file.path.c_str();
    TextFile out;
    out.OpenWrite(path);
    TBaseData::WritePlainString(out, TBaseData::NewKey());
    // One round holds three strings of 65535 characters (String, the cut String and Plain string),
    // so twenty rounds exceed 3.9 million characters, all under one key.
    for (int round = 0; round < 20; ++round)
        WriteAllCases(out);
    out.Close();
    TextFile in;
    in.OpenRead(path);
    TBaseData::SetKey(TBaseData::ReadPlainString(in));
    for (int round = 0; round < 20; ++round)
        CheckAllCases(in);
    EXPECT_THROW(in.GetChar(), DataFileError); // nothing after the last field
    in.Close();
}

TEST_F(FieldCodecTest, RawLayerEscapesExactlyTheControlCharacters) {
    TextFile f;
    f.OpenWriteMemory();
    for (int v = 0; v < 256; ++v)
        TBaseData::WriteRawByte(f, uint8_t(v));
    f.Close();
    const std::string bytes = f.TakeMemory();
    std::string expected;
    // Built independently of the codec: 0 becomes 31, 84 and 31 becomes 31, 115. With the 224
    // unescaped bytes that follow, the text is 32 * 2 + 224 = 288 characters long.
    for (int v = 0; v < 32; ++v)
        expected += {char(31), char(v + 84)};
    for (int v = 32; v < 256; ++v)
        expected += char(v);
    EXPECT_EQ(bytes, expected);

    f.OpenReadMemory(bytes);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(TBaseData::ReadRawByte(f), v);
}

// Raw text for a plain string of random characters, heavy in escapes, including escapes
// of the escape itself and of bytes a writer never produces; returns the characters a
// byte-wise reader takes from it.
std::string ForgeRawCharacters(size_t count, std::string& raw) {
    std::string characters;
    for (size_t i = 0; i < count; ++i) {
        // Of ten kinds, 0 to 3 forge an escape with any value, 4 escapes the escape character, and
        // the other five give an unescaped character.
        const uint32_t kind = Random::Below(10);
        if (kind < 4) {
            const auto value = uint8_t(Random::Below(256));
            raw += {char(31), char(value)};
            // The subtraction wraps within a byte: a value of 84 decodes to 0, and a value of 0
            // decodes to 172.
            characters += char(uint8_t(value - 84));
        } else if (kind == 4) {
            raw += {char(31), char(31)};
            // The second 31 is a value here, not the start of another escape: 31 - 84 is -53,
            // which is 203 as a byte.
            characters += char(uint8_t(31 - 84));
        } else {
            auto value = uint8_t(Random::Below(256));
            // An unescaped 31 would start an escape and swallow the next character, so it is
            // replaced by 32. Other control characters stay, as the reader takes them unchanged.
            if (value == 31) value = 32;
            raw += char(value);
            characters += char(value);
        }
    }
    return characters;
}

TEST_F(FieldCodecTest, LongRunsDecodeAsTheByteWiseReaderDoes) {
    // Through a file, so that strings also straddle the refills of the stream's buffer.
    const TempFile file;
    const char* path = file.path.c_str();
    std::vector<std::string> expected;
    TextFile out;
    out.OpenWrite(path);
    // The short lengths lie just below, on and just above 8 and 64, and just below and on 16, so a
    // reader that works in blocks meets its edges.
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 63, 64, 65, 200, 4099, 65535}) {
        for (int copy = 0; copy < (length == 65535 ? 40 : 3); ++copy) {
            std::string raw;
            expected.push_back(ForgeRawCharacters(length, raw));
            // The length counts decoded characters, not raw ones, and goes low byte first: 4099 is
            // stored as 3, then 16. WriteRawByte escapes these two bytes where needed.
            TBaseData::WriteRawByte(out, uint8_t(length & 0xff));
            TBaseData::WriteRawByte(out, uint8_t(length >> 8));
            // The forged text already contains its escapes, so it goes out with PutChar;
            // WriteRawByte would escape them a second time.
            for (char c : raw)
                out.PutChar(uint8_t(c));
        }
    }
    out.Close();
    TextFile in;
    in.OpenRead(path);
    // Stops at the first mismatch, because a string read with the wrong extent leaves the
    // following ones starting at the wrong place.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(TBaseData::ReadPlainString(in), expected[i]) << "string " << i;
    EXPECT_THROW(in.GetChar(), DataFileError);
    in.Close();
}

// Bytes 140 to 169 stand for true and 100 to 129 for false. No key is set, so the result must not
// depend on the table.
TEST_F(FieldCodecTest, EveryBooleanByteReadsBackAsItsValue) {
    TextFile f;
    f.OpenWriteMemory();
    for (int v = 140; v < 170; ++v)
        TBaseData::WriteRawByte(f, uint8_t(v));
    for (int v = 100; v < 130; ++v)
        TBaseData::WriteRawByte(f, uint8_t(v));
    f.Close();
    // TakeMemory runs before OpenReadMemory, being its argument, so the same object can go on to
    // read what it wrote.
    f.OpenReadMemory(f.TakeMemory());
    for (int v = 140; v < 170; ++v)
        EXPECT_TRUE(TBaseData::ReadBoolean(f)) << v;
    for (int v = 100; v < 130; ++v)
        EXPECT_FALSE(TBaseData::ReadBoolean(f)) << v;
}

TEST_F(FieldCodecTest, WrittenBooleansUseAllThirtyBytesOfTheirRange) {
    TextFile f;
    f.OpenWriteMemory();
    // Gives 1500 draws for each of the two ranges, about 50 for each of its 30 values, so a value
    // that never appears means the writer does not use it.
    for (int i = 0; i < 3000; ++i)
        TBaseData::WriteBoolean(f, i % 2 == 0);
    f.Close();
    const std::string bytes = f.TakeMemory();
    // Each Boolean takes one character, since both ranges lie above the escaped values. Position i
    // in the text is therefore write number i, and even positions hold true.
    ASSERT_EQ(bytes.size(), 3000u);
    std::vector<int> seen(256);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int v = uint8_t(bytes[i]);
        if (i % 2 == 0)
            EXPECT_TRUE(v >= 140 && v < 170) << v;
        else
            EXPECT_TRUE(v >= 100 && v < 130) << v;
        ++seen[size_t(v)];
    }
    for (int v = 100; v < 130; ++v)
        EXPECT_GT(seen[size_t(v)], 0) << v;
    for (int v = 140; v < 170; ++v)
        EXPECT_GT(seen[size_t(v)], 0) << v;
}

TEST_F(FieldCodecTest, TwoWritesWithNewKeysDifferAndReadBackEqual) {
    const std::string first = WriteKeyed(WriteAllCases);
    const std::string second = WriteKeyed(WriteAllCases);
    EXPECT_NE(first, second);
    // Different keys, different tables: the scrambled text differs, not only the key.
    const std::string key1 = [&] {
        TextFile f;
        f.OpenReadMemory(first);
        return TBaseData::ReadPlainString(f);
    }();
    const std::string key2 = [&] {
        TextFile f;
        f.OpenReadMemory(second);
        return TBaseData::ReadPlainString(f);
    }();
    EXPECT_NE(key1, key2);
    EXPECT_GE(key1.size(), 879u);
    EXPECT_LE(key1.size(), 977u);
    EXPECT_NE(first.substr(first.size() - 1000), second.substr(second.size() - 1000));
    // The second write left its own table in use, so reading the first stream proves that SetKey
    // rebuilds the table from the stored key alone.
    ReadKeyed(first, CheckAllCases);
    ReadKeyed(second, CheckAllCases);
}

TEST_F(FieldCodecTest, ReadingWithoutTheKeyTableGivesOtherText) {
    const std::string bytes =
        WriteKeyed([](TextFile& f) { TBaseData::WriteString(f, "C:/Share"); });
    TextFile f;
    f.OpenReadMemory(bytes);
    // The key is read only to move the stream to the first field; its table is deliberately not
    // set.
    TBaseData::ReadPlainString(f);
    TBaseData::SetKey("another key");
    EXPECT_NE(TBaseData::ReadString(f), "C:/Share");
    // The readable part of the text must not appear in the stored stream either.
    EXPECT_EQ(bytes.find("Share"), std::string::npos);
}

TEST_F(FieldCodecTest, TruncatedStreamFailsAtEveryLength) {
    const std::string bytes = WriteKeyed([](TextFile& f) {
        TBaseData::WriteTag(f, 4);
        TBaseData::WriteBoolean(f, true);
        TBaseData::WriteString(f, std::string("a\x01\x1f", 3));
        TBaseData::WriteInteger(f, -17);
        TBaseData::WriteCardinal(f, 4000000000u);
        TBaseData::WriteDateTime(f, 45123.5);
        TBaseData::WriteAddress(f, Address(10, 0, 0, 1, 6346));
        TBaseData::WriteGuid(f, Guids[2]);
        TBaseData::WriteWord(f, 513);
    });
    // Reads in exactly the order of the writer above and discards the values; only whether a read
    // throws matters here.
    const auto readAll = [](TextFile& f) {
        TBaseData::ReadTag(f);
        TBaseData::ReadBoolean(f);
        TBaseData::ReadString(f);
        TBaseData::ReadInteger(f);
        TBaseData::ReadCardinal(f);
        TBaseData::ReadDateTime(f);
        TBaseData::ReadAddress(f);
        TBaseData::ReadGuid(f);
        TBaseData::ReadWord(f);
    };
    // The complete stream must read without error first, so that the failures below can only come
    // from the cut.
    ASSERT_NO_THROW(ReadKeyed(bytes, readAll));
    // Ends one short of the full length, so every pass lacks at least the last byte. At length 0
    // the read of the key already fails.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(ReadKeyed(bytes.substr(0, length), readAll), DataFileError)
            << "length " << length;
}

// Texts forged with WriteString and read as numbers; accepted ones give the value.
struct NumberText {
    const char* text;
    bool accepted;
    // 64 bits wide to hold both INT32_MIN and 4294967295. For refused texts it is a filler,
    // because the read throws before the comparison.
    int64_t value;
};

TEST_F(FieldCodecTest, IntegerTextMustBeANumberInRange) {
    // Holds both ends of the range and the first value beyond each. A leading plus is accepted,
    // but a leading blank, a sign without digits and a hexadecimal form are not.
    const NumberText cases[] = {
        {"0", true, 0},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"+7", true, 7},
        {"", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"1.5", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"0x10", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // ReadInteger takes its digits from a string field, so WriteString can supply text that
        // WriteInteger would not produce.
        const std::string bytes =
            WriteKeyed([&](TextFile& f) { TBaseData::WriteString(f, c.text); });
        const auto read = [&](TextFile& f) { EXPECT_EQ(TBaseData::ReadInteger(f), c.value); };
        if (c.accepted)
            EXPECT_NO_THROW(ReadKeyed(bytes, read));
        else
            EXPECT_THROW(ReadKeyed(bytes, read), DataFileError);
    }
}

TEST_F(FieldCodecTest, CardinalTextCoversTheWholeUnsignedRangeOnly) {
    // A minus sign is refused even in "-0", whose value would fit; the upper limit is 4294967295,
    // one below the refused 4294967296.
    const NumberText cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295},
        {"2147483648", true, 2147483648},
        {"-1", false, 0},
        {"4294967296", false, 0},
        {"-0", false, 0},
        {"", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes =
            WriteKeyed([&](TextFile& f) { TBaseData::WriteString(f, c.text); });
        const auto read = [&](TextFile& f) { EXPECT_EQ(TBaseData::ReadCardinal(f), c.value); };
        if (c.accepted)
            EXPECT_NO_THROW(ReadKeyed(bytes, read));
        else
            EXPECT_THROW(ReadKeyed(bytes, read), DataFileError);
    }
}

TEST_F(FieldCodecTest, FloatAndGuidTextThatDoesNotConvertFails) {
    // Each text is paired with the reader that must refuse it. The first GUID is one digit short
    // in its last group, the second has the right length but ends in G, which is not a hexadecimal
    // digit.
    const std::vector<std::pair<std::string, std::function<void(TextFile&)>>> cases = {
        {"1,5", [](TextFile& f) { TBaseData::ReadFloat(f); }},
        {"", [](TextFile& f) { TBaseData::ReadDateTime(f); }},
        {"one", [](TextFile& f) { TBaseData::ReadFloat(f); }},
        {"{01234567-89AB-CDEF-0123-456789ABCDE}", [](TextFile& f) { TBaseData::ReadGuid(f); }},
        {"{01234567-89AB-CDEF-0123-456789ABCDEG}", [](TextFile& f) { TBaseData::ReadGuid(f); }},
        {"x", [](TextFile& f) { TBaseData::ReadWholeFloat(f); }},
    };
    for (const auto& [text, read] : cases) {
        SCOPED_TRACE(text);
        const std::string bytes = WriteKeyed([&](TextFile& f) { TBaseData::WriteString(f, text); });
        EXPECT_THROW(ReadKeyed(bytes, read), DataFileError);
    }
}

TEST_F(FieldCodecTest, HugeOrGarbledLengthsFailCleanly) {
    // A scrambled string whose start byte is outside 1..254 and whose length claims
    // 65535 characters, then the stream ends.
    for (const std::string& bytes :
         {std::string("\xff\xff\xff", 3), std::string("\x1f\x54\xff\xff"),
          std::string("\xfe\xff\xff"
                      "abc")}) {
        TextFile f;
        f.OpenReadMemory(bytes);
        EXPECT_THROW(TBaseData::ReadString(f), DataFileError);
        // Read as a plain string, the same bytes begin with the length, low byte first. In the
        // second text 0x1f 0x54 decodes to 0, so the length is 0xff00 = 65280 while one character
        // remains.
        f.OpenReadMemory(bytes);
        EXPECT_THROW(TBaseData::ReadPlainString(f), DataFileError);
    }
    // Random garbage read as a mix of kinds: each attempt ends in a value or in
    // DataFileError, never in anything else.
    Random::Seed(7);
    int failures = 0;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        std::string bytes(Random::Below(400), '\0');
        for (auto& c : bytes)
            c = char(Random::Below(256));
        TextFile f;
        f.OpenReadMemory(bytes);
        // Only DataFileError is caught; any other exception leaves the test body and fails the
        // test.
        try {
            TBaseData::SetKey(TBaseData::ReadPlainString(f));
            for (int i = 0; i < 50; ++i) {
                TBaseData::ReadTag(f);
                TBaseData::ReadString(f);
                TBaseData::ReadBoolean(f);
                TBaseData::ReadInteger(f);
            }
        } catch (const DataFileError&) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 3000); // 400 bytes cannot hold 50 valid integers
}

TEST(TextFileTest, ErrorsOfTheStreamRaise) {
    TextFile f;
    EXPECT_THROW(f.OpenRead("/nonexistent-vandrel/Vandrel.Dat"), DataFileError);
    EXPECT_THROW(f.OpenWrite("/nonexistent-vandrel/Vandrel.Nw"), DataFileError);
    // A failed open must leave the stream closed, and the two calls after this rely on that state.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_THROW(f.GetChar(), DataFileError);
    EXPECT_THROW(f.PutChar('x'), DataFileError);

    f.OpenWriteMemory();
    f.PutChar('a');
    EXPECT_THROW(f.GetChar(), DataFileError); // a stream for writing is not read
    // Opens for reading while the stream is still open for writing; the new text replaces the old
    // without a Close between them.
    f.OpenReadMemory("ab");
    EXPECT_EQ(f.GetChar(), 'a');
    EXPECT_THROW(f.PutChar('x'), DataFileError);

    // The device does not exist on every system, so this part runs only where it can be written.
    if (::access("/dev/full", W_OK) == 0) {
        // The full device accepts the open and refuses the data.
        f.OpenWrite("/dev/full");
        // The refusal may surface only when buffered characters are flushed. The loop therefore
        // writes 3 << 20 = 3145728 of them, and Close belongs inside the checked block.
        EXPECT_THROW(
            {
                for (int i = 0; i < 3 << 20; ++i)
                    f.PutChar('x');
                f.Close();
            },
            DataFileError);
        // The stream must count as closed even though writing out its data failed.
        EXPECT_FALSE(f.IsOpen());
    }
}

} // namespace
