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

inline constexpr int32_t LowestNetworkStatus = 3;
inline constexpr int32_t HighestNetworkStatus = 6;

int32_t ComputeNetworkStatus(const TrafficTotals& t);
// What a peer's claimed status counts for: one that no node can compute counts as 0.
int32_t PlausibleNetworkStatus(int32_t claimed);
