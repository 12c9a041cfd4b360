#include "platform/Clock.h"
#include "platform/Guid.h"
#include "platform/Random.h"

#include <gtest/gtest.h>
#include <tuple>

TEST(Clock, EncodeDecodeRoundTrip) {
    struct Case {
        int year, month, day, hour, minute, second, millisecond;
    };
    static constexpr Case Cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},      {1899, 12, 29, 6, 0, 0, 0}, {2000, 2, 29, 12, 30, 15, 250},
        {2023, 12, 31, 23, 59, 59, 999}, {2024, 1, 1, 0, 0, 0, 1},
    };
    for (const Case& c : Cases) {
        const Clock::Parts p = Clock::Decode(
            Clock::Encode(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond));
        EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond),
                  std::tie(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond))
            << c.year << "-" << c.month << "-" << c.day;
    }
    EXPECT_DOUBLE_EQ(Clock::Encode(1900, 1, 1, 12), 2.5);
    EXPECT_EQ(Clock::Decode(Clock::Encode(2024, 6, 2)).dayOfWeek, 7);
}

TEST(Guid, TextRoundTripAndMalformedText) {
    Random::Seed(7);
    const TGuid guid = NewGuid();
    TGuid back{};
    ASSERT_TRUE(GuidFromText(GuidToText(guid), back));
    EXPECT_EQ(back, guid);

    TGuid fixed{};
    for (int i = 0; i < 16; ++i)
        fixed[i] = uint8_t(i * 17);
    EXPECT_EQ(GuidToText(fixed), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    ASSERT_TRUE(GuidFromText("{00112233-4455-6677-8899-aabbccddeeff}", back));
    EXPECT_EQ(back, fixed);

    for (const char* bad :
         {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
          "{00112233-44556-677-8899-AABBCCDDEEFF}", "{0011223G-4455-6677-8899-AABBCCDDEEFF}",
          "(00112233-4455-6677-8899-AABBCCDDEEFF)"}) {
        TGuid untouched = fixed;
        EXPECT_FALSE(GuidFromText(bad, untouched)) << bad;
        EXPECT_EQ(untouched, fixed) << bad;
    }
}
