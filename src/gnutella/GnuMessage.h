#pragma once
// One received descriptor waiting in the inbound queue.
#include "core/Data.h"
#include "gnutella/RecycledAllocation.h"

#include <string>
#include <string_view>

class tGnuMessage : public TData, public RecycledAllocation<tGnuMessage, 1024> {
public:
    // Source is cut to 255 characters.
    tGnuMessage(std::string_view bytes, std::string_view source);

    std::string Bytes;  // header and payload; TTL and hops already adjusted
    std::string Source; // Address of the connection it arrived on

    // Never shown: a descriptor passing through refreshes no view.
    void Changed() override {}
};
