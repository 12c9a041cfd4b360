#pragma once
// Files that were still being written when a share check found them (or found them
// changed): held back, with what the library knew of them, until they have rested.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

// How long a file must rest unchanged before it is offered.
constexpr double SettleSeconds = 4;

class SharedFileSettling {
public:
    struct Entry {
        std::string path;
        uint32_t index = 0; // kept by a library file that changed; 0 for a new one
        std::string addedName;
        int32_t uploadedBytes = 0;
        double heldSince = 0; // date-time
    };

    bool Holds(const std::string& path) const { return paths_.contains(path); }
    // Ignored for a path held already.
    void Hold(Entry entry);
    // Takes out, oldest first, at most max entries held since before the given time.
    std::vector<Entry> TakeHeldBefore(double before, std::size_t max);
    std::size_t Count() const { return queue_.size(); }
    // The held files come back as new files, with new indexes (their share was changed).
    void ForgetIdentities();

private:
    std::deque<Entry> queue_; // in the order they came, so oldest first
    std::unordered_set<std::string> paths_;
};
