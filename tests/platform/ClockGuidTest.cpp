/*
 * Checks the clock, GUID and random helpers with round trips, fixed values and measured
 * frequencies. Times and GUIDs are converted and converted back, then compared with literal
 * results, so that two matching mistakes cannot cancel out. The random generator keeps its state
 * between calls, so tests that need repeatable draws seed it first. The steady clock is held
 * against the system's monotonic clock, read just before and just after it.
 */
#include "platform/Clock.h"
#include "platform/Guid.h"
#include "platform/Random.h"

#include <ctime>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

TEST(Clock, EncodeDecodeRoundTrip) {
    struct Case {
        int year, month, day, hour, minute, second, millisecond;
    };
    // The cases take in the zero day of the encoding, a time before it, the leap day of a century
    // year, and the last and first milliseconds around a new year.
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
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and noon adds a half.
    EXPECT_DOUBLE_EQ(Clock::Encode(1900, 1, 1, 12), 2.5);
    // 2 June 2024 was a Sunday, which is day 7 here and not 0.
    EXPECT_EQ(Clock::Decode(Clock::Encode(2024, 6, 2)).dayOfWeek, 7);
}

TEST(Guid, TextRoundTripAndMalformedText) {
    Random::Seed(7);
    const TGuid guid = NewGuid();
    TGuid back{};
    ASSERT_TRUE(GuidFromText(GuidToText(guid), back));
    EXPECT_EQ(back, guid);

    TGuid fixed{};
    // 17 is 0x11, so the bytes run 00, 11, 22 up to FF. The expected text then shows that the
    // bytes are written in array order, with none of the groups swapped.
    for (int i = 0; i < 16; ++i)
        fixed[i] = uint8_t(i * 17);
    EXPECT_EQ(GuidToText(fixed), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // Lower case is accepted on reading, though GuidToText writes upper case.
    ASSERT_TRUE(GuidFromText("{00112233-4455-6677-8899-aabbccddeeff}", back));
    EXPECT_EQ(back, fixed);

    // In turn: empty, no braces, a digit short, a dash in the wrong place, a digit that is not
    // hexadecimal, and the wrong brackets.
    for (const char* bad :
         {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
          "{00112233-44556-677-8899-AABBCCDDEEFF}", "{0011223G-4455-6677-8899-AABBCCDDEEFF}",
          "(00112233-4455-6677-8899-AABBCCDDEEFF)"}) {
        TGuid untouched = fixed;
        EXPECT_FALSE(GuidFromText(bad, untouched)) << bad;
        EXPECT_EQ(untouched, fixed) << bad;
    }
}

TEST(Random, SeedRepeatsTheDraws) {
    // Seeds anew on each call, so equal seeds must give equal lists whatever was drawn before.
    const auto draws = [](uint64_t seed) {
        Random::Seed(seed);
        std::vector<uint32_t> out;
        for (int i = 0; i < 8; ++i)
            out.push_back(Random::Below(1000000));
        return out;
    };
    EXPECT_EQ(draws(0), draws(0));
    EXPECT_EQ(draws(42), draws(42));
    EXPECT_NE(draws(42), draws(43));
}

TEST(Random, BelowIsInRangeAndEven) {
    // Bounds near the top of the 32-bit range show a draw that folds the excess onto the
    // low results: below a third of 3 * 2^30, such a draw lands half the time.
    struct Case {
        uint32_t n, part;
    };
    // For the last case, a plain remainder would map both the first and the fourth quarter of the
    // 32-bit range below 2^30, a share of 0.5 where 0.333 is expected.
    static constexpr Case Cases[] = {{1, 1}, {3, 1}, {7, 3}, {1000, 250}, {3u << 30, 1u << 30}};
    Random::Seed(11);
    constexpr int Draws = 60000;
    for (const Case& c : Cases) {
        int inPart = 0;
        for (int i = 0; i < Draws; ++i) {
            const uint32_t r = Random::Below(c.n);
            ASSERT_LT(r, c.n) << c.n;
            if (r < c.part) ++inPart;
        }
        // With 60000 draws the standard deviation of a share is about 0.002 at most, so 0.01
        // leaves room for chance but not for a folded range.
        EXPECT_NEAR(double(inPart) / Draws, double(c.part) / c.n, 0.01) << c.n;
    }
    // An empty range gives 0 instead of a division by zero.
    EXPECT_EQ(Random::Below(0), 0u);
    for (int i = 0; i < 1000; ++i) {
        const double u = Random::Unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(Clock, SteadyMillisecondsKeepsToTheSystemsMonotonicClock) {
    const auto system = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    // Long enough to learn a rate and to pass several fresh starts from the system clock.
    const int64_t end = system() + 200;
    int64_t last = Clock::SteadyMilliseconds();
    while (system() < end) {
        // The steady reading is taken between two system readings, so a pause of the test only
        // widens the allowed span and cannot fail it.
        const int64_t before = system();
        const int64_t steady = Clock::SteadyMilliseconds();
        const int64_t after = system();
        ASSERT_GE(steady, last);
        // One millisecond either way for the roundings.
        ASSERT_GE(steady, before - 1);
        ASSERT_LE(steady, after + 1);
        last = steady;
    }
}
