#pragma once
// How often an address may be asked for data. Vandrel nodes follow only the rests of their
// sources; other servents ban an address that asks more than five times a minute, so an
// address whose Server header is not a Vandrel one gets at most four requests a minute, and
// an address that answered 429 rests five minutes. Kept per address: the sources of several
// downloads at one address share the count.
#include <array>
#include <cstdint>
#include <map>
#include <string>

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
    // Drops the records that no longer hold anything back.
    void Prune(double now);
    size_t Size() const { return records_.size(); }

private:
    struct Record {
        bool foreign = false;
        double restUntil = 0;
        // The last requests, oldest first; 0 where there was none.
        std::array<double, ForeignRequestsPerMinute> requests{};
    };
    std::map<std::string, Record> records_;
};
