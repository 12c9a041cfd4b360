#pragma once
// The network status number, 3 to 6: it grows with what a node gives to the network
// relative to what it takes.
#include <cstdint>

struct TrafficTotals {
    double download = 0;      // D, bytes
    double upload = 0;        // U
    double messagesIn = 0;    // G
    double messagesOut = 0;   // V
    double uploadedBytes = 0; // F, the library's uploaded bytes
};

int32_t ComputeNetworkStatus(const TrafficTotals& t);
