#pragma once
// How often an address may be asked for data. Vandrel nodes follow only the rests of their
// sources; other servents ban an address that asks more than five times a minute, so an
// address whose Server header is not a Vandrel one gets at most four requests a minute, and
// an address that answered 429 rests five minutes. Kept per address: the sources of several
// downloads at one address share the count.
#include <array>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

class tSourcePace {
public:
    static constexpr int ForeignRequestsPerMinute = 4;

    // Date-times; a request at that moment is one more of the count.
    void NoteRequest(const std::string& address, double now);
    // What the address's Server header showed.
    void NoteServer(const std::string& address, bool vandrel);
    // The address answered 429.
    void NoteBanned(const std::string& address, double now);
    // The earliest date-time of the next request to the address (0: any time).
    double NextRequestTime(const std::string& address) const;
    bool MayRequest(const std::string& address, double now) const {
        return NextRequestTime(address) <= now;
    }
    // Drops the records that no longer hold anything back; looks only at those whose time
    // has come.
    void Prune(double now);
    size_t Size() const { return records_.size(); }

private:
    struct Record {
        bool foreign = false;
        double restUntil = 0;
        // The last requests, oldest first; 0 where there was none.
        std::array<double, ForeignRequestsPerMinute> requests{};
        // The time of its note in due_, never after its drop time.
        double queued = 0;
    };
    // From this date-time on the record holds nothing back.
    static double DropTime(const Record& record);
    // Keeps a note in due_ at or before the record's drop time: one per record, and another
    // only when a clock set back brings the drop time forward.
    void NoteDropTime(const std::string& address, Record& record, bool created);

    std::map<std::string, Record> records_;
    using Due = std::pair<double, std::string>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
};
