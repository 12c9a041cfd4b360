#include "downloads/SourcePace.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {
constexpr double BanRest = 5 * Clock::OneMinute;
// A record this long without requests goes; a servent seen again is recognised again.
constexpr double RecordLifetime = 10 * Clock::OneMinute;
} // namespace

void tSourcePace::NoteRequest(const std::string& address, double now) {
    auto& requests = records_[address].requests;
    std::rotate(requests.begin(), requests.begin() + 1, requests.end());
    requests.back() = now;
}

void tSourcePace::NoteServer(const std::string& address, bool vandrel) {
    records_[address].foreign = !vandrel;
}

void tSourcePace::NoteBanned(const std::string& address, double now) {
    Record& record = records_[address];
    record.restUntil = std::max(record.restUntil, now + BanRest);
}

double tSourcePace::NextRequestTime(const std::string& address) const {
    const auto found = records_.find(address);
    if (found == records_.end()) return 0;
    const Record& record = found->second;
    double next = record.restUntil;
    // The oldest of the last four requests leaves the minute's window first.
    if (record.foreign && record.requests.front() > 0)
        next = std::max(next, record.requests.front() + Clock::OneMinute);
    return next;
}

void tSourcePace::Prune(double now) {
    std::erase_if(records_, [now](const auto& entry) {
        const Record& record = entry.second;
        return record.restUntil <= now && record.requests.back() + RecordLifetime <= now;
    });
}
