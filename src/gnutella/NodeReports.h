#pragma once
// What the connection layer needs from the node cache and the address checks. Start-up
// binds these to the node driver and the address validator; a hook left unset means no
// node to dial, no address accepted, nothing reported.
#include <functional>
#include <string>

struct NodeManagerHooks {
    // The next node to dial (padded address); false when the cache has none.
    std::function<bool(std::string& paddedAddress, int& port)> nextNode;
    // A connection attempt to the node succeeded or failed.
    std::function<void(const std::string&padded)> reportSuccess, reportFailure;
    // A connection left the connected state after connectedDays.
    std::function<void(const std::string& padded, int results, bool goodRating,
                       double connectedDays)>
        reportConnectedPeriod;
    // An address that a peer named (X-Try lists), in plain dotted form.
    std::function<void(const std::string& dotted, int port)> seeNode;
    // IP validation of a peer that connects to us; the verdict is remembered.
    std::function<bool(const std::string& padded)> isAcceptable;
    // Four groups of one to three digits.
    std::function<bool(const std::string& text)> isWellFormed;
    // False while the node is inside its re-dial pause after our last attempt.
    std::function<bool(const std::string& padded, double now)> dialAllowed;
    // We dial the node now.
    std::function<void(const std::string& padded, double now)> noteDial;
};

extern NodeManagerHooks NodeHooks;
