#pragma once
// IDs of the pings and queries this program sent lately. One that comes back to us has gone
// round a loop of peers: answering it would send our own address back to us and forwarding
// it would keep it circling.
#include "gnutella/GnuRouteIndex.h"
#include "platform/Guid.h"

#include <array>
#include <cstddef>
#include <unordered_set>

class tGnuOwnIds {
public:
    static constexpr std::size_t Capacity = 1024;

    void Note(const TGuid& id);
    bool Contains(const TGuid& id) const { return ids_.count(id) != 0; }

private:
    std::array<TGuid, Capacity> ring_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::unordered_set<TGuid, GuidHash> ids_;
};

extern tGnuOwnIds GnuOwnIds;
