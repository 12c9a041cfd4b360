/*
 * Copies a descriptor into the message's own storage, so the bytes passed in need not outlive the
 * constructor.
 */
#include "gnutella/GnuMessage.h"

#include <algorithm>

namespace {
constexpr std::size_t MaxSourceLength = 255;
}

tGnuMessage::tGnuMessage(std::string_view bytes, std::string_view source)
    : Source(source.substr(0, MaxSourceLength)), size_(bytes.size()) {
    // Must precede the copy, as MutableBytes chooses its target by heap_.
    if (size_ > InlineSize) heap_ = std::make_unique_for_overwrite<char[]>(size_);
    std::copy(bytes.begin(), bytes.end(), MutableBytes());
}
