#pragma once
// Stand-in for the routing layer while it is built on another branch: it records the
// descriptors that reach the inbound queue and answers the index query as routing does.
#include <string>
#include <vector>

// The descriptors queued since the last call, oldest first.
std::vector<std::string> TakeEnqueuedDescriptors();
