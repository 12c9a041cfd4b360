/*
 * Records traffic rates minute by minute and keeps them as a bounded history, newest last.
 * TakeSample copies the four meters' rates into a new last child, while loading rebuilds the list
 * from a file; both end in Prune. CountThisWeek reads the list backwards from the newest sample.
 */
#include "gnutella/Statistic.h"

#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Clock.h"

#include <memory>

namespace {
constexpr uint8_t StatisticTag = 16;
constexpr int MaxOutsideWeek = 100;

const TStatistic& AsSample(const TData* node) {
    return *static_cast<const TStatistic*>(node);
}
} // namespace

TStatistic::TStatistic() {
    Persistent = true;
    Tag = StatisticTag;
}

void TStatistic::SaveToFile(TextFile& f) {
    WriteDateTime(f, Time);
    WriteFloat(f, Download);
    WriteFloat(f, Upload);
    WriteFloat(f, MessagesIn);
    WriteFloat(f, MessagesOut);
}

// Reads in the order SaveToFile writes; changing one without the other puts values into the wrong
// fields.
void TStatistic::LoadFromFile(TextFile& f) {
    Time = ReadDateTime(f);
    Download = ReadFloat(f);
    Upload = ReadFloat(f);
    MessagesIn = ReadFloat(f);
    MessagesOut = ReadFloat(f);
}

TStatisticLst::TStatisticLst() {
    Persistent = true;
    Tag = StatisticTag;
}

void TStatisticLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TStatistic>(f);
    Prune();
}

void TStatisticLst::TakeSample() {
    if (ApplicationState != ApplicationStates::Running) return;
    const double now = Now();
    // With an empty list the newest sample counts as a minute old, so the first call records at
    // once.
    const double newest = LastChild ? AsSample(LastChild).Time : now - Clock::OneMinute;
    const Clock::Parts last = Clock::Decode(newest);
    const Clock::Parts current = Clock::Decode(now);
    // Compares clock minutes, not elapsed time: a sample at 10:04:58 blocks another at 10:04:59
    // but allows one at 10:05:01.
    if (last.hour == current.hour && last.minute == current.minute) return;

    auto* sample = new TStatistic;
    sample->Time = now;
    sample->Download = DownloadMeter.MinuteRate();
    sample->Upload = UploadMeter.MinuteRate();
    sample->MessagesIn = MessagesInMeter.MinuteRate();
    sample->MessagesOut = MessagesOutMeter.MinuteRate();
    AddChild(sample);
    Prune();
}

int TStatisticLst::CountThisWeek() const {
    const Clock::Parts today = Clock::Decode(Now());
    // Midnight today less the days since Monday: a dayOfWeek of 3 goes back two days.
    const double monday =
        Clock::Encode(today.year, today.month, today.day) - double(today.dayOfWeek - 1);
    int count = 0;
    int outside = 0;
    // Gives up at the 101st sample outside the week, so a few stray times do not end the count
    // early.
    for (const TData* node = LastChild; node && outside <= MaxOutsideWeek; node = node->Prev) {
        const double time = AsSample(node).Time;
        if (time >= monday && time < monday + 7)
            ++count;
        else
            ++outside;
    }
    return count;
}

void TStatisticLst::Prune() {
    while (ChildCount > MaxSamples)
        delete FirstChild;
}
