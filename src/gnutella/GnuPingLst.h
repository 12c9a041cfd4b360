#pragma once
// Ping routing records in arrival order.
#include "core/Data.h"
#include "gnutella/GnuPing.h"
#include "gnutella/GnuRouteIndex.h"

class tGnuPingLst : public TData {
public:
    static constexpr int Capacity = 4000;

    tGnuPingLst();

    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    void Changed() override {}

    // The newest record with this ID, or none.
    tGnuPing* FindNewest(const TGuid& id) const { return index_.Newest(id); }
    // Appends a record for a ping whose ID has none yet; false, adding nothing, when one has.
    bool AddFirstSeen(const TGuid& id, std::string_view originIP, uint8_t hops);

private:
    // Frees the oldest records above Capacity.
    void DropOldest();

    GnuRouteIndex<tGnuPing> index_{Capacity};
};
