#pragma once
// Takes what the connections handed to the inbound queue, for tests that watch framing.
#include <string>
#include <vector>

// The descriptors queued since the last call, oldest first (TTL and hops as adjusted on
// arrival). The queue is created on first use.
std::vector<std::string> TakeEnqueuedDescriptors();
