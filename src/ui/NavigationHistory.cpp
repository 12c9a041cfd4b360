/*
 * Keeps visited places in a fixed array, where Position marks the current entry and Count the
 * last; both are 0 while it is empty.
 */
#include "ui/NavigationHistory.h"

void NavigationHistory::Record(const HistoryEntry& sample) {
    if (Position != 0 && Entries[Position] == sample) return;
    if (Position == MaxCount) {
        for (int i = 1; i < MaxCount; ++i)
            Entries[size_t(i)] = Entries[size_t(i + 1)];
    } else {
        ++Position;
        if (Count < MaxCount) ++Count;
        // Going on from the middle keeps the later entries: at 5 of 19, entries 6 to 18 move up
        // and the old 19 drops out.
        for (int i = MaxCount; i > Position; --i)
            Entries[size_t(i)] = Entries[size_t(i - 1)];
    }
    Entries[Position] = sample;
}

void NavigationHistory::Back(const ShowEntry& show) {
    while (Position > 1) {
        --Position;
        if (show(Entries[Position])) return;
    }
}

void NavigationHistory::Forward(const ShowEntry& show) {
    while (Position != Count && Position != MaxCount) {
        ++Position;
        if (show(Entries[Position])) return;
    }
}
