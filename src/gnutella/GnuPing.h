#pragma once
// Routing record of one received ping: where pongs for its ID go back to.
#include "core/Data.h"
#include "gnutella/RecycledBlocks.h"
#include "platform/Guid.h"

#include <string>
#include <string_view>

class tGnuPing : public TData {
public:
    static void* operator new(std::size_t size) { return Recycled::Allocate(size); }
    static void operator delete(void* block, std::size_t size) { Recycled::Free(block, size); }

    tGnuPing(const TGuid& id, std::string_view originIP, uint8_t hops);
    // Leaves the list while the record is whole, so the list can drop it from its index.
    ~tGnuPing() override;

    TGuid Id{};
    std::string OriginIP; // Address of the connection it came from (padded form)
    uint8_t Hops = 0;     // as counted on arrival

    void Changed() override {}

private:
    using Recycled = RecycledBlocks<tGnuPing, 1024>;
};
