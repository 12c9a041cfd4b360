#pragma once
// Routing record of one accepted query: where hits for its ID go back to. The query
// responder works through these records too.
#include "core/Data.h"
#include "platform/Guid.h"

#include <string>

class tGnuQuery : public TData {
public:
    tGnuQuery(const TGuid& id, std::string originIP, std::string searchText, uint8_t hops);
    // Leaves the list while the record is whole, so the list can drop it from its index.
    ~tGnuQuery() override;

    TGuid Id{};
    std::string OriginIP;   // Address of the connection it came from (padded form)
    std::string SearchText; // upper-cased
    std::string Sha1;       // the Base32 SHA-1 asked for, upper case; empty for keywords
    bool Processed = false; // set once the query responder has taken it
    uint8_t Hops = 0;       // as counted on arrival

    void Changed() override {}
};
