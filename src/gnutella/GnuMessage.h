#pragma once
// One received descriptor waiting in the inbound queue.
#include "core/Data.h"
#include "gnutella/RecycledBlocks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class tGnuMessage : public TData {
public:
    static void* operator new(std::size_t size) { return Recycled::Allocate(size); }
    static void operator delete(void* block, std::size_t size) { Recycled::Free(block, size); }

    // Descriptors up to this size (pings, pongs, pushes, most queries) are kept in the
    // message itself, so that queueing one asks the heap for nothing.
    static constexpr std::size_t InlineSize = 96;

    // Source is cut to 255 characters.
    tGnuMessage(std::string_view bytes, std::string_view source);

    // Header and payload; TTL and hops already adjusted.
    std::string_view Bytes() const { return {Data(), size_}; }
    char* MutableBytes() { return heap_ ? heap_.get() : inline_; }
    std::string Source; // Address of the connection it arrived on

    // Never shown: a descriptor passing through refreshes no view.
    void Changed() override {}

private:
    using Recycled = RecycledBlocks<tGnuMessage, 1024>;

    const char* Data() const { return heap_ ? heap_.get() : inline_; }

    std::unique_ptr<char[]> heap_; // longer descriptors
    std::size_t size_;
    char inline_[InlineSize];
};
