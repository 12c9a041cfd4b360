#pragma once
// The inbound descriptor queue and the routing of descriptors between connections.
#include <cstddef>
#include <string>
#include <string_view>

class tConnection;

// Longest text that SendQuery sends.
constexpr std::size_t MaxQueryTextSent = 975;

// A complete descriptor (header and payload) read from source: the load rule, then it
// joins the inbound queue with TTL and hops adjusted.
void EnqueueDescriptor(const tConnection& source, std::string_view descriptor);
// The "GnuMessages" process: handles the oldest queued descriptor.
void ProcessOneDescriptor();
// A new query with this text to every connected peer. False, and nothing sent, when the
// text is longer than MaxQueryTextSent or the program is not running.
bool SendQuery(const std::string& text);
// The query of four spaces that asks a new peer for its whole file list.
void SendIndexQuery(tConnection& connection);
