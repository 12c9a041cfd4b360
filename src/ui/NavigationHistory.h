#pragma once
// Where the user has been: up to 19 samples of the shown node and its selected row, with
// Back and Forward over them.
#include <array>
#include <cstdint>
#include <functional>

struct HistoryEntry {
    int64_t node = 0;
    int64_t row = 0;
    bool operator==(const HistoryEntry&) const = default;
};

class NavigationHistory {
public:
    static constexpr int64_t NoRow = 0x7FFFFFFFFFFFFFFF;
    static constexpr int MaxCount = 19;

    // Shows an entry; false when its node no longer exists (the entry is skipped).
    using ShowEntry = std::function<bool(const HistoryEntry&)>;

    void Record(const HistoryEntry& sample);
    void Back(const ShowEntry& show);
    void Forward(const ShowEntry& show);
    bool CanGoBack() const { return Position != 1; }
    bool CanGoForward() const { return Position != Count; }

    uint8_t Count = 0;
    uint8_t Position = 0;
    // Entries 1 to 20; entry 0 is unused.
    std::array<HistoryEntry, 21> Entries{};
};
