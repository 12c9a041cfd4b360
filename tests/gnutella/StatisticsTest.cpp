/*
 * Moves the program clock by hand to check the speed meters, the per-minute samples taken from
 * them and the count of this week's samples, then sends sample and setting lists through Save and
 * Load. A meter gathers amounts in five-second buckets and gives rates, and TakeSample puts four
 * such rates into a new list node. Times are doubles counted in days, so Monday + 0.5 is noon and
 * Monday + 7 a week later. The clock, the application state and the four named meters are shared
 * by the whole program, so the time must be set before a meter is built, fed or read.
 */
#include "RecordRoundTrip.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/SpeedStatistics.h"
#include "gnutella/Statistic.h"
#include "platform/Clock.h"
#include "web/RemoteSetting.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr double Second = Clock::OneSecond;
constexpr double Minute = Clock::OneMinute;
// 2026-03-02 is a Monday.
const double Monday = Clock::Encode(2026, 3, 2);

// The index must be below ChildCount: past the end the walk stops at null, which is then
// dereferenced. The cast holds because these lists are filled with TStatistic nodes only.
const TStatistic& SampleAt(const TStatisticLst& list, int index) {
    const TData* node = list.FirstChild;
    for (int i = 0; i < index && node; ++i)
        node = node->Next;
    return *static_cast<const TStatistic*>(node);
}

// Goes round TakeSample, so neither the clock nor the application state has a say and any time can
// be stored. The node is left to the list; nothing here deletes it.
void AddSampleAt(TStatisticLst& list, double time) {
    auto* sample = new TStatistic;
    sample->Time = time;
    list.AddChild(sample);
}

TEST(SpeedMeter, RatesAreZeroRightAfterStart) {
    const double start = Monday + 10 * Clock::OneMinute * 60;
    for (double offset : {0.0, 3 * Second, 31 * Second, 2 * Minute}) {
        // The clock goes back to the start before each meter is built, so every offset is measured
        // from a fresh creation time. The offsets reach from the very first moment to past a whole
        // minute, where a division by elapsed time or a stale bucket would show.
        SetNow(start);
        tSpeedStatistics meter;
        SetNow(start + offset);
        EXPECT_EQ(meter.RecentRate(), 0) << offset / Second;
        EXPECT_EQ(meter.MinuteRate(), 0) << offset / Second;
    }
}

TEST(SpeedMeter, OneBucketOfTenThousandBytes) {
    const double start = Monday + 10 * 60 * Minute + 15 * Minute;
    SetNow(start);
    tSpeedStatistics meter;
    meter.Add(10000);
    EXPECT_EQ(meter.MinuteRate(), 0) << "the bucket being filled does not count yet";

    // At 7 s the bucket [0 s, 5 s) is complete. The minute rate spreads it over twelve buckets:
    // 10,000 / 60 = 166.7, rounded to 167. The recent rate takes 10,000 / 5 = 2,000 a second times
    // 8/15, which is 1,066.7, rounded to 1,067.
    SetNow(start + 7 * Second);
    EXPECT_EQ(meter.MinuteRate(), 167);  // 10,000 / 5 / 12
    EXPECT_EQ(meter.RecentRate(), 1067); // newest bucket weighs 8 of 15

    // The bucket being filled is now [60 s, 65 s), number 12 when counted from 0, so the bytes in
    // number 0 are exactly twelve back. Four seconds later number 13 is being filled and they drop
    // out.
    SetNow(start + 63 * Second);
    EXPECT_EQ(meter.MinuteRate(), 167) << "twelfth bucket back still counts";
    EXPECT_EQ(meter.RecentRate(), 0);

    SetNow(start + 67 * Second);
    EXPECT_EQ(meter.MinuteRate(), 0) << "thirteenth bucket back has left the minute";
}

TEST(SpeedMeter, StartsTheMinuteOfCreationAndSurvivesLongPauses) {
    // Created in the middle of a minute, the buckets are counted from the minute's start.
    const double minute = Monday + 8 * 60 * Minute;
    SetNow(minute + 12 * Second);
    tSpeedStatistics meter;
    meter.Add(600); // into the bucket [10 s, 15 s)
    // The bucket closes at 15 s, only three seconds after creation, and counts at once: 600 / 60 =
    // 10. Had the buckets been counted from creation, it would still be filling here.
    SetNow(minute + 15 * Second);
    EXPECT_EQ(meter.MinuteRate(), 10);

    // After a month the old data is gone and the meter counts on at once.
    SetNow(minute + 30.0 + 2 * Second);
    // Both additions must land in separate buckets, [0 s, 5 s) and [10 s, 15 s). The first gives
    // 6,000 / 60 = 100, both together 200, and nothing of the 600 from a month ago is left in
    // either figure.
    meter.Add(6000);
    SetNow(minute + 30.0 + 6 * Second);
    EXPECT_EQ(meter.MinuteRate(), 100);
    SetNow(minute + 30.0 + 11 * Second);
    meter.Add(6000);
    SetNow(minute + 30.0 + 16 * Second);
    EXPECT_EQ(meter.MinuteRate(), 200);
}

class Statistics : public ::testing::Test {
protected:
    void SetUp() override { ApplicationState = ApplicationStates::Running; }
    // The state is program-wide, so it is put back for tests that don't use this fixture.
    void TearDown() override { ApplicationState = ApplicationStates::Starting; }
};

TEST_F(Statistics, OneSamplePerMinuteOnlyWhileRunning) {
    TStatisticLst list;
    const double noon = Monday + 0.5;

    ApplicationState = ApplicationStates::Starting;
    SetNow(noon + 10 * Second);
    list.TakeSample();
    EXPECT_EQ(list.ChildCount, 0);

    ApplicationState = ApplicationStates::Running;
    // The clock has not moved since the refused call, so this also shows that a refusal doesn't
    // use up the minute.
    list.TakeSample();
    SetNow(noon + 50 * Second);
    list.TakeSample();
    EXPECT_EQ(list.ChildCount, 1);
    EXPECT_EQ(SampleAt(list, 0).Time, noon + 10 * Second);

    // Only 51 seconds have passed since the first sample, yet a second one is due: what counts is
    // that the clock minute has changed, not that 60 seconds have gone by.
    SetNow(noon + 61 * Second);
    list.TakeSample();
    EXPECT_EQ(list.ChildCount, 2);
}

TEST_F(Statistics, SampleHoldsTheMinuteRatesOfTheMeters) {
    // Far ahead of any time another test uses, so the program-wide meters move forward.
    const double start = Clock::Encode(2100, 1, 4, 9, 0);
    SetNow(start);
    // The results are dropped on purpose. Reading brings each shared meter up to the new time
    // before anything is added.
    DownloadMeter.MinuteRate();
    UploadMeter.MinuteRate();
    MessagesInMeter.MinuteRate();
    MessagesOutMeter.MinuteRate();
    SetNow(start + 2 * Second);
    // Each amount is divided by 60 once its bucket is complete: 60,000 gives 1,000, 6,000 gives
    // 100, 600 gives 10 and 1,200 gives 20. Four different results reveal two fields that have
    // been swapped.
    DownloadMeter.Add(60000);
    UploadMeter.Add(6000);
    MessagesInMeter.Add(600);
    MessagesOutMeter.Add(1200);

    SetNow(start + 7 * Second);
    TStatisticLst list;
    list.TakeSample();
    ASSERT_EQ(list.ChildCount, 1);
    const TStatistic& sample = SampleAt(list, 0);
    EXPECT_EQ(sample.Download, 1000);
    EXPECT_EQ(sample.Upload, 100);
    EXPECT_EQ(sample.MessagesIn, 10);
    EXPECT_EQ(sample.MessagesOut, 20);
}

TEST_F(Statistics, KeepsTheNewestSamplesOnly) {
    TStatisticLst list;
    const double start = Monday + 1;
    // The loop runs MaxSamples + 1 times, one sample a minute, so exactly one sample is too many
    // and the one from minute 0 has to go. The tolerance of a tenth of a second absorbs the
    // rounding of minutes held as fractions of a day.
    for (int i = 0; i <= TStatisticLst::MaxSamples; ++i) {
        SetNow(start + i * Minute);
        list.TakeSample();
    }
    ASSERT_EQ(list.ChildCount, TStatisticLst::MaxSamples);
    EXPECT_NEAR(SampleAt(list, 0).Time, start + Minute, Second / 10);
    EXPECT_NEAR(static_cast<TStatistic*>(list.LastChild)->Time,
                start + TStatisticLst::MaxSamples * Minute, Second / 10);
}

TEST_F(Statistics, CountThisWeekStartsOnMondayMidnight) {
    TStatisticLst list;
    for (double t : {Monday - 2 * Minute, Monday - Minute, Monday, Monday + Minute})
        AddSampleAt(list, t);
    // At this moment the week covers the samples at Monday 0:00 and 0:01, so midnight itself
    // belongs to the new week.
    SetNow(Monday + 2 * Minute);
    EXPECT_EQ(list.CountThisWeek(), 2);
    SetNow(Monday - 30 * Second); // Sunday night: the week before holds the older two
    EXPECT_EQ(list.CountThisWeek(), 2);
    SetNow(Monday + 7 - Minute); // the next Sunday still counts the same week
    EXPECT_EQ(list.CountThisWeek(), 2);
    SetNow(Monday + 7);
    EXPECT_EQ(list.CountThisWeek(), 0);
}

// With the later samples at the end of the list, a count of 0 for 101 of them shows that counting
// runs from the newest end backwards. It passes over 100 samples outside the week and still finds
// the one before them, but stops at one more.
TEST_F(Statistics, CountThisWeekGivesUpAfterHundredSamplesOutside) {
    // Samples stamped in a later week (the clock was set back) stand after this week's.
    for (int outside : {100, 101}) {
        TStatisticLst list;
        AddSampleAt(list, Monday + 1);
        for (int i = 0; i < outside; ++i)
            AddSampleAt(list, Monday + 8 + i * Minute);
        SetNow(Monday + 2);
        EXPECT_EQ(list.CountThisWeek(), outside == 100 ? 1 : 0) << outside;
    }
}

TEST(StatisticsFile, SamplesSurviveSaveAndLoadInOrder) {
    TStatisticLst list;
    // The third sample is older than the first two, so a load that sorted by time would fail. The
    // rates are compared exactly, fractions included, while the time may differ by 1e-9 days,
    // which is less than a tenth of a millisecond.
    const std::array<std::array<double, 5>, 3> values = {{
        {Monday + 0.25, 1000, 200.5, 3.25, 0},
        {Monday + 0.25 + Minute, 0, 0, 1e9, 12345.678},
        {Monday - 0.5, 1.5, 2.5, 3.5, 4.5},
    }};
    for (const auto& v : values) {
        auto* sample = new TStatistic;
        sample->Time = v[0];
        sample->Download = v[1];
        sample->Upload = v[2];
        sample->MessagesIn = v[3];
        sample->MessagesOut = v[4];
        list.AddChild(sample);
    }
    const Saved saved = Save(list);

    TStatisticLst loaded;
    Load(loaded, saved);
    ASSERT_EQ(loaded.ChildCount, 3);
    for (int i = 0; i < 3; ++i) {
        const TStatistic& s = SampleAt(loaded, i);
        const auto& v = values[size_t(i)];
        EXPECT_NEAR(s.Time, v[0], 1e-9) << i;
        EXPECT_EQ(s.Download, v[1]) << i;
        EXPECT_EQ(s.Upload, v[2]) << i;
        EXPECT_EQ(s.MessagesIn, v[3]) << i;
        EXPECT_EQ(s.MessagesOut, v[4]) << i;
    }
}

TEST(StatisticsFile, LoadingKeepsTheNewestSamples) {
    TStatisticLst list;
    // Two samples more than the limit are saved, so the loaded list has to begin with the third,
    // at Monday + 2 minutes.
    for (int i = 0; i < TStatisticLst::MaxSamples + 2; ++i)
        AddSampleAt(list, Monday + i * Minute);
    const Saved saved = Save(list);

    TStatisticLst loaded;
    Load(loaded, saved);
    ASSERT_EQ(loaded.ChildCount, TStatisticLst::MaxSamples);
    EXPECT_NEAR(SampleAt(loaded, 0).Time, Monday + 2 * Minute, 1e-9);
}

TEST(RemoteSettingsFile, SettingsSurviveSaveAndLoadInOrder) {
    TRemoteSettingLst list;
    list.Append(101, "exe");
    list.Append(301, "@Music;0;0;KB");
    list.Append(302, "mp3");
    list.Append(501, "010.000.000.000;010.255.255.255");
    list.Append(-3, "");
    const Saved saved = Save(list);

    TRemoteSettingLst loaded;
    // An entry is put in and cleared first, to show that ClearAll leaves a list which can be
    // loaded into and that nothing of the old content comes back.
    loaded.Append(999, "stale");
    loaded.ClearAll();
    EXPECT_EQ(loaded.ChildCount, 0);
    Load(loaded, saved);
    // This has to stop the test on a mismatch: the loop below steps through both lists together
    // and would run off the end of the shorter one.
    ASSERT_EQ(loaded.ChildCount, list.ChildCount);
    const TData* expected = list.FirstChild;
    for (const TData* node = loaded.FirstChild; node; node = node->Next) {
        const auto& a = *static_cast<const TRemoteSetting*>(node);
        const auto& b = *static_cast<const TRemoteSetting*>(expected);
        EXPECT_EQ(a.SettingId, b.SettingId);
        EXPECT_EQ(a.SettingValue, b.SettingValue);
        expected = expected->Next;
    }
}

TEST(RemoteSettingsFile, EmptyListStaysEmpty) {
    TRemoteSettingLst list;
    const Saved saved = Save(list);
    TRemoteSettingLst loaded;
    Load(loaded, saved);
    EXPECT_EQ(loaded.ChildCount, 0);
    EXPECT_EQ(loaded.FirstChild, nullptr);
}

} // namespace
