#pragma once
// Whole descriptors that this program originates: its pongs, pings and queries.
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Guid.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t GnuOwnTtl = 7;

// A pong for the ping with this ID: hops 0, our listening port and external address, and
// the shared files with their total size in kilobytes. Built without the heap: every ping
// that arrives gets one.
using OwnPongBytes = std::array<char, GnuHeaderSize + GnuPongSize>;
OwnPongBytes BuildOwnPong(const TGuid& pingId, uint8_t ttl);
// A ping with a new ID, hops 0.
std::string BuildPing(uint8_t ttl = GnuOwnTtl);
// A query with a new ID, TTL 7, hops 0.
std::string BuildQuery(std::string_view text);
