// A peer's byte stream after the handshake: plain or deflated, fed in chunks of varying
// size, cut into descriptors and every payload parsed as its type says.
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/QrpTable.h"
#include "gnutella/ZlibStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {
void ParsePayload(std::string_view descriptor, QrpReceiver& qrp) {
    const auto header = ParseGnuHeader(descriptor);
    if (!header) return;
    const std::string_view payload = descriptor.substr(GnuHeaderSize);
    switch (header->payloadType) {
    case GnuPong:
        ParsePongPayload(payload);
        break;
    case GnuQuery:
        ParseQueryPayload(payload);
        break;
    case GnuQueryHit:
        if (const auto hit = ParseQueryHitPayload(payload))
            for (const GnuHitResult& result : hit->results)
                Sha1FromExtension(result.extension);
        break;
    case GnuPush:
        ParsePushPayload(payload);
        break;
    case GnuRouteTable:
        if (qrp.Apply(payload) && qrp.HasTable()) qrp.Table();
        break;
    default:
        break;
    }
}
} // namespace

// A few KB of deflated zeros inflate to megabytes of empty descriptors; the parsers' cost per
// byte is what is looked for, so one input yields at most this much plain stream.
constexpr std::size_t MaxPlainPerInput = 256 * 1024;

// First byte: bit 0 deflated, the rest the chunk size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool deflated = data[0] & 1;
    const std::size_t chunk = 1 + (data[0] >> 1) * 9;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    GnuDescriptorFramer framer;
    ZlibInflater inflater;
    QrpReceiver qrp;
    std::string plain;
    std::size_t inflated = 0;
    while (!input.empty() && !framer.Bad() && inflated < MaxPlainPerInput) {
        const std::string_view piece = input.substr(0, chunk);
        input.remove_prefix(piece.size());
        if (deflated) {
            inflater.Feed(piece);
            plain.clear();
            while (inflater.Inflate(plain, 16384) == 16384 && plain.size() < MaxPlainPerInput) {
            }
            if (inflater.Failed()) break;
            inflated += plain.size();
            framer.Feed(plain);
        } else {
            framer.Feed(piece);
        }
        while (const auto descriptor = framer.Next())
            ParsePayload(*descriptor, qrp);
    }
    return 0;
}
