// The handshake blocks that both sides read: where the block ends, its lines and headers,
// and every header this program takes from it.
#include "gnutella/HandshakeBlock.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    for (const bool acceptPlain04 : {false, true}) {
        const HandshakeScan scan = ScanHandshake(received, acceptPlain04);
        if (scan.state != HandshakeScanState::Complete || scan.plain04) continue;
        const HandshakeBlock block = HandshakeBlock::Parse(received.substr(0, scan.length));
        block.StatusOk();
        UserAgentOf(block, UnknownAgent06);
        RemoteIpOf(block);
        IsDeflateEncoded(block);
        IsUltrapeer(block);
        TryAddressesOf(block);
        block.Headers("X-Try-Ultrapeers");
    }
    return 0;
}
