#pragma once
// The inbound descriptor queue and the routing of descriptors between connections.
#include <string>
#include <string_view>

class tConnection;

// A complete descriptor (header and payload) read from source: the load rule, then it
// joins the inbound queue with TTL and hops adjusted.
void EnqueueDescriptor(const tConnection& source, std::string_view descriptor);
// The "GnuMessages" process: handles the oldest queued descriptor.
void ProcessOneDescriptor();
// A new query with this text (at most 975 characters) to every connected peer.
void SendQuery(const std::string& text);
// The query of four spaces that asks a new peer for its whole file list.
void SendIndexQuery(tConnection& connection);
