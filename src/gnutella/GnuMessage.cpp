#include "gnutella/GnuMessage.h"

namespace {
constexpr std::size_t MaxSourceLength = 255;
}

tGnuMessage::tGnuMessage(std::string_view bytes, std::string_view source)
    : Bytes(bytes), Source(source.substr(0, MaxSourceLength)) {}
