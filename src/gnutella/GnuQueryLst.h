#pragma once
// Query routing records in arrival order.
#include "core/Data.h"
#include "gnutella/GnuQuery.h"
#include "gnutella/GnuRouteIndex.h"

class tGnuQueryLst : public TData {
public:
    static constexpr int Capacity = 2500;

    tGnuQueryLst();

    // Frees the oldest records above Capacity.
    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    void Changed() override {}

    // The newest record with this ID, or none.
    tGnuQuery* FindNewest(const TGuid& id) const { return index_.Newest(id); }

private:
    GnuRouteIndex<tGnuQuery> index_{Capacity};
};
