/*
 * Decides when an address may be asked again, from one record per address. The Note methods create
 * the record on first use and end in NoteDropTime, which keeps a note of it in a queue ordered by
 * time. NextRequestTime only reads; Prune follows the queue to drop what has expired.
 */
#include "downloads/SourcePace.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {
constexpr double BanRest = 5 * Clock::OneMinute;
// A record this long without requests goes; a servent seen again is recognised again.
constexpr double RecordLifetime = 10 * Clock::OneMinute;
} // namespace

void tSourcePace::NoteRequest(const std::string& address, double now) {
    const auto [at, created] = records_.try_emplace(address);
    Record& record = at->second;
    // Shifts the oldest time out at the front: 10, 20, 30, 40 with a new 50 becomes 20, 30, 40,
    // 50.
    std::rotate(record.requests.begin(), record.requests.begin() + 1, record.requests.end());
    record.requests.back() = now;
    NoteDropTime(address, record, created);
}

void tSourcePace::NoteServer(const std::string& address, bool vandrel) {
    const auto [at, created] = records_.try_emplace(address);
    at->second.foreign = !vandrel;
    NoteDropTime(address, at->second, created);
}

void tSourcePace::NoteBanned(const std::string& address, double now) {
    const auto [at, created] = records_.try_emplace(address);
    Record& record = at->second;
    // The later rest wins, so a clock set back cannot shorten one already given.
    record.restUntil = std::max(record.restUntil, now + BanRest);
    NoteDropTime(address, record, created);
}

double tSourcePace::DropTime(const Record& record) {
    return std::max(record.restUntil, record.requests.back() + RecordLifetime);
}

void tSourcePace::NoteDropTime(const std::string& address, Record& record, bool created) {
    const double drop = DropTime(record);
    // A drop time that moved later needs no new note: Prune meets the old one early and queues the
    // record again.
    if (!created && record.queued <= drop) return;
    record.queued = drop;
    due_.emplace(drop, address);
}

double tSourcePace::NextRequestTime(const std::string& address) const {
    const auto found = records_.find(address);
    if (found == records_.end()) return 0;
    const Record& record = found->second;
    double next = record.restUntil;
    // The oldest of the last four requests leaves the minute's window first.
    if (record.foreign && record.requests.front() > 0)
        next = std::max(next, record.requests.front() + Clock::OneMinute);
    // With a foreign address asked at 0:10, 0:20, 0:30 and 0:40 the result is 1:10; with only
    // three requests the front is still 0 and nothing waits.
    return next;
}

void tSourcePace::Prune(double now) {
    while (!due_.empty() && due_.top().first <= now) {
        const auto [time, address] = due_.top();
        due_.pop();
        const auto found = records_.find(address);
        // A note left behind by a clock set back, or by a record that went and came again.
        if (found == records_.end() || found->second.queued != time) continue;
        Record& record = found->second;
        if (DropTime(record) <= now) {
            records_.erase(found);
        } else {
            record.queued = DropTime(record);
            due_.emplace(record.queued, address);
        }
    }
}
