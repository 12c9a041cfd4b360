/*
 * Holds files back in arrival order; the set of paths mirrors the queue, so that a path is held
 * once.
 */
#include "sharing/SharedFileSettling.h"

void SharedFileSettling::Hold(Entry entry) {
    if (!paths_.insert(entry.path).second) return;
    queue_.push_back(std::move(entry));
}

std::vector<SharedFileSettling::Entry> SharedFileSettling::TakeHeldBefore(double before,
                                                                          std::size_t max) {
    std::vector<Entry> due;
    while (!queue_.empty() && due.size() < max && queue_.front().heldSince < before) {
        // Before the move, which takes the path out of the entry.
        paths_.erase(queue_.front().path);
        due.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return due;
}

void SharedFileSettling::ForgetIdentities() {
    // Path and heldSince stay, so no wait starts over.
    for (Entry& entry : queue_)
        entry = Entry{std::move(entry.path), 0, {}, 0, entry.heldSince};
}
