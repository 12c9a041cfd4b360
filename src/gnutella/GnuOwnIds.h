#pragma once
// IDs of the pings and queries this program sent lately. One that comes back to us has gone
// round a loop of peers: answering it would send our own address back to us and forwarding
// it would keep it circling.
#include "platform/Guid.h"

#include <array>
#include <cstddef>
#include <cstdint>

class tGnuOwnIds {
public:
    static constexpr std::size_t Capacity = 1024;

    void Note(const TGuid& id);
    bool Contains(const TGuid& id) const { return slots_[Probe(id)] != 0; }

private:
    // A flat table over the ring, asked for every ping and query that arrives: a slot holds
    // a ring position + 1, 0 when free. A quarter full at most, so it never fills.
    static constexpr std::size_t Slots = 4 * Capacity;
    static constexpr std::size_t Mask = Slots - 1;

    // The slot that holds id, or the free slot where it would go.
    std::size_t Probe(const TGuid& id) const;
    void Erase(std::size_t hole);

    std::array<TGuid, Capacity> ring_{};
    std::array<uint16_t, Slots> slots_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

extern tGnuOwnIds GnuOwnIds;
