#pragma once
// One received descriptor waiting in the inbound queue.
#include "core/Data.h"
#include "gnutella/RecycledBlocks.h"

#include <string>
#include <string_view>

class tGnuMessage : public TData {
public:
    static void* operator new(std::size_t size) { return Recycled::Allocate(size); }
    static void operator delete(void* block, std::size_t size) { Recycled::Free(block, size); }

    // Source is cut to 255 characters.
    tGnuMessage(std::string_view bytes, std::string_view source);

    std::string Bytes;  // header and payload; TTL and hops already adjusted
    std::string Source; // Address of the connection it arrived on

    // Never shown: a descriptor passing through refreshes no view.
    void Changed() override {}

private:
    using Recycled = RecycledBlocks<tGnuMessage, 1024>;
};
