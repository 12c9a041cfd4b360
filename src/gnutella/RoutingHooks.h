#pragma once
// What the routing asks of the address checks and the node cache. Bound at start-up; an
// unset hook refuses every address and records no node.
#include <cstdint>
#include <functional>
#include <string>

struct RoutingHookSet {
    // IP validation of an address in padded form, the verdict remembered.
    std::function<bool(const std::string& padded)> isAcceptable;
    // Adds or refreshes a node cache entry for an address in padded form.
    std::function<void(const std::string& padded, uint16_t port)> seeNode;
};

extern RoutingHookSet RoutingHooks;

inline bool RoutingAcceptsAddress(const std::string& padded) {
    return RoutingHooks.isAcceptable && RoutingHooks.isAcceptable(padded);
}

inline void RoutingSeesNode(const std::string& padded, uint16_t port) {
    if (RoutingHooks.seeNode) RoutingHooks.seeNode(padded, port);
}
