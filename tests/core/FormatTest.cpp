/*
 * Checks the helpers that turn sizes, counts, numbers and network addresses into text and back,
 * and those that ask a file for its size and date. Most tests walk a table of inputs and expected
 * results and name the failing row. The file tests work in a directory made before each test and
 * removed after it, and the last one sets the program clock to a known value.
 */
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The actual text is computed while the table is built, so one loop can check functions with
// different parameters.
struct TextCase {
    const char* what;
    std::string actual;
    std::string expected;
};

TEST(Format, TextsOfSizesSpeedsCountsAndAddresses) {
    const TAddressRecord home = ParseAddress("10.0.0.1", 6346);
    // Units change at powers of 1024: 1536 / 1024 gives "1.5 Kb", and from GB on there are two
    // decimals. Speeds go in as bytes per second and come out per hour, so 1048576 / 3600 is 1.0
    // MB/h. The width of ZeroPad includes the minus sign. Control characters up to 15 become # and
    // their number, while 16 stays. UnpadAddress returns a text of 16 characters unchanged.
    const std::array cases = {
        TextCase{"size 0", FormatSize(0), "0 Bytes"},
        TextCase{"size 1023", FormatSize(1023), "1023 Bytes"},
        TextCase{"size 1024", FormatSize(1024), "1.0 Kb"},
        TextCase{"size 1536", FormatSize(1536), "1.5 Kb"},
        TextCase{"size 1 MB", FormatSize(1048576), "1.0 MB"},
        TextCase{"size 12.5 MB", FormatSize(12.5 * 1048576), "12.5 MB"},
        TextCase{"size 1 GB", FormatSize(1073741824.0), "1.00 GB"},
        TextCase{"size 1 TB", FormatSize(1099511627776.0), "1.00 TB"},
        TextCase{"size 2.5 TB", FormatSize(2.5 * 1099511627776.0), "2.50 TB"},
        TextCase{"speed 0", FormatSpeed(0), "0.0 MB/h"},
        TextCase{"speed 1 MB/h", FormatSpeed(1048576.0 / 3600.0), "1.0 MB/h"},
        TextCase{"count 0", FormatCount(0), "0"},
        TextCase{"count 999", FormatCount(999), "999"},
        TextCase{"count 1000", FormatCount(1000), "1 000"},
        TextCase{"count 1234567", FormatCount(1234567), "1 234 567"},
        TextCase{"count -1234", FormatCount(-1234), "-1 234"},
        TextCase{"zero pad", ZeroPad(42, 6), "000042"},
        TextCase{"zero pad longer", ZeroPad(1234567, 3), "1234567"},
        TextCase{"zero pad negative", ZeroPad(-5, 4), "-005"},
        TextCase{"remove blanks", RemoveBlanks(" a b  c "), "abc"},
        TextCase{"control chars", ShowControlChars("a\r\nb\x0f\x10 "), "a#13#10b#15\x10 "},
        TextCase{"control char 0", ShowControlChars(std::string(1, '\0')), "#0"},
        TextCase{"pad", PadAddress("1.2.3.4"), "001.002.003.004"},
        TextCase{"pad full", PadAddress("192.168.10.200"), "192.168.010.200"},
        TextCase{"pad short", PadAddress("10.0.0"), "010.000.000.000"},
        TextCase{"unpad", UnpadAddress("001.002.003.004"), "1.2.3.4"},
        TextCase{"unpad zeros", UnpadAddress("000.000.000.000"), "0.0.0.0"},
        TextCase{"unpad plain", UnpadAddress("1.2.3.4"), "1.2.3.4"},
        TextCase{"unpad 16 chars", UnpadAddress("001.002.003.0045"), "001.002.003.0045"},
        TextCase{"dotted", FormatAddressDotted(home), "10.0.0.1"},
        TextCase{"padded", FormatAddressPadded(home), "010.000.000.001"},
        TextCase{"with port", FormatAddressWithPort(home), "010.000.000.001:6346"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(Format, StrToIntOrZero) {
    // Leading blanks are skipped, but one unusable character anywhere else, or a value beyond 32
    // bits, makes the whole result 0. The array size is written out and must follow the number of
    // rows.
    const std::array<std::pair<const char*, int32_t>, 9> cases = {{
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"  12", 12},
        {"007", 7},
        {"12a", 0},
        {"", 0},
        {"1.5", 0},
        {"99999999999", 0},
    }};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StrToIntOrZero(text), expected) << text;
}

TEST(Format, ParseAddress) {
    struct Case {
        const char* text;
        std::array<int, 4> octets;
    };
    // An octet keeps only its low byte: 300 - 256 = 44 and 260 - 256 = 4. A part that is missing
    // or not a number gives 0, so "4:80" loses its 4 too, and the port comes from the argument
    // alone.
    const std::array cases = {
        Case{"1.2.3.4", {1, 2, 3, 4}},
        Case{"10.0.0", {10, 0, 0, 0}},
        Case{"255.255.255.255", {255, 255, 255, 255}},
        Case{"300.1.2.260", {44, 1, 2, 4}},
        Case{"garbage", {0, 0, 0, 0}},
        Case{"a.b.c.d", {0, 0, 0, 0}},
        Case{"1.2.3.4:80", {1, 2, 3, 0}},
        Case{"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TAddressRecord a = ParseAddress(c.text, 6346);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(a.Octet(n), c.octets[size_t(n - 1)]) << c.text;
        EXPECT_EQ(a.Port(), 6346) << c.text;
    }
    // The six bytes keep the record's layout: octet 2, octet 4, port low, port high,
    // octet 1, octet 3.
    const std::array<uint8_t, 6> layout = {2, 4, 0xCA, 0x18, 1, 3};
    // 6346 is 0x18CA, hence 0xCA for the low port byte and 0x18 for the high one.
    EXPECT_EQ(ParseAddress("1.2.3.4", 6346).bytes, layout);
}

TEST(Format, PaddedFormReturnsPortAndComparisons) {
    // Starts at 0 so that 80 afterwards proves the call has set it.
    uint16_t port = 0;
    EXPECT_EQ(FormatAddressPadded(ParseAddress("1.2.3.4", 80), port), "001.002.003.004");
    EXPECT_EQ(port, 80);

    // SameHost ignores the port and SameAddress includes it. The last comparison swaps octets 1
    // and 4, so comparing the octets without regard to their order would fail.
    const TAddressRecord a = ParseAddress("1.2.3.4", 80);
    EXPECT_TRUE(SameAddress(a, ParseAddress("1.2.3.4", 80)));
    EXPECT_TRUE(SameHost(a, ParseAddress("1.2.3.4", 6346)));
    EXPECT_FALSE(SameAddress(a, ParseAddress("1.2.3.4", 6346)));
    EXPECT_FALSE(SameHost(a, ParseAddress("1.2.3.5", 80)));
    EXPECT_FALSE(SameHost(a, ParseAddress("4.2.3.1", 80)));
}

class FormatFiles : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vandrel-format-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const char* name, const std::string& content) {
        const std::string path = (dir / name).string();
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir;
};

// A missing file and a directory both give 0, the same result as an empty file.
TEST_F(FormatFiles, SizeOfFilesOnly) {
    EXPECT_EQ(FileSizeOf(Write("five.bin", "12345")), 5);
    EXPECT_EQ(FileSizeOf(Write("empty.bin", "")), 0);
    EXPECT_EQ(FileSizeOf((dir / "missing").string()), 0);
    EXPECT_EQ(FileSizeOf(dir.string()), 0);
}

TEST_F(FormatFiles, DateTimeIsLocalModificationTimeOrNow) {
    const std::string path = Write("dated.bin", "x");
    std::tm local{};
    // std::tm counts years from 1900 and months from 0.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 6; // July
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    // The first entry is the access time, the second the modification time, which is the one under
    // test.
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_NEAR(FileDateTime(path), Clock::Encode(2024, 7, 15, 13, 45, 30), Clock::OneSecond / 10);

    // Without a file the result is the program's current time. 45000.25 has an exact binary form,
    // so it can be compared for equality.
    SetNow(45000.25);
    EXPECT_EQ(FileDateTime((dir / "missing").string()), 45000.25);
}

} // namespace
