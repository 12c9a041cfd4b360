#pragma once
// What the `connections` control command shows of each connection.
#include <cstdint>
#include <string>
#include <vector>

struct ConnectionSummary {
    std::string address; // padded form
    int32_t port = 0;
    std::string direction; // "Incoming" or "Outgoing"
    std::string state;     // "Connected", "HandshakeSent", ...
    std::string userAgent;
    int32_t rating = 0;
    int32_t results = 0;
    int32_t queries = 0;
    double connectedSince = 0; // date-time
};

// Every connection in list order; empty without a connection list.
std::vector<ConnectionSummary> SummarizeConnections();
