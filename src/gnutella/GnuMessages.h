#pragma once
// The inbound descriptor queue and the routing of descriptors between connections.
#include <cstddef>
#include <string>
#include <string_view>

#include <cstdint>

class tConnection;

// What the inbound queue has seen since start, for diagnosis and measurement.
struct DescriptorCounts {
    uint64_t pings = 0, pongs = 0, queries = 0, queryHits = 0, pushes = 0, others = 0;
    uint64_t droppedByLoad = 0; // refused by the load rule on arrival
};
const DescriptorCounts& HandledDescriptors();

// Longest text that SendQuery sends.
constexpr std::size_t MaxQueryTextSent = 975;

// A complete descriptor (header and payload) read from source: the load rule, then it
// joins the inbound queue with TTL and hops adjusted.
void EnqueueDescriptor(const tConnection& source, std::string_view descriptor);
// The "GnuMessages" process: handles the oldest queued descriptor; false when none waits.
bool ProcessOneDescriptor();
// A new query with this text to every connected peer. False, and nothing sent, when the
// text is longer than MaxQueryTextSent or the program is not running.
bool SendQuery(const std::string& text);
// The query of four spaces that asks a new peer for its whole file list.
void SendIndexQuery(tConnection& connection);
