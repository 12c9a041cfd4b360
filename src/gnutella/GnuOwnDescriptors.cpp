/*
 * Builds the pongs, pings and queries this node originates. A pong is written straight into a
 * fixed array from the root's port and address and the shared totals. Pings and queries take a new
 * ID that is noted in GnuOwnIds before the descriptor is built, so it is known before the
 * descriptor can be sent.
 */
#include "gnutella/GnuOwnDescriptors.h"

#include "core/Branches.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuIpText.h"
#include "gnutella/GnuOwnIds.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/Harvest.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <cstring>

namespace {
// Every ping is answered with our address: its text is read again only when it changed.
GnuIp OwnIp(const std::string& text) {
    static std::string lastText;
    static GnuIp lastIp{};
    if (text != lastText) {
        lastIp = IpFromText(text);
        lastText = text;
    }
    return lastIp;
}
} // namespace

OwnPongBytes BuildOwnPong(const TGuid& pingId, uint8_t ttl) {
    // Without a root the pong still goes out, with port 0 and address 0.0.0.0.
    uint16_t port = 0;
    GnuIp ip{};
    if (const TDataVandrel* root = Branches.root) {
        port = uint16_t(root->ListenPort);
        ip = OwnIp(root->ExternalAddress);
    }
    uint32_t files = 0;
    uint64_t bytes = 0;
    if (Harvest.sharedTotals) Harvest.sharedTotals(files, bytes);
    OwnPongBytes out{};
    char* p = out.data();
    // memcpy: a copy from bytes to chars is otherwise done one byte at a time.
    std::memcpy(p, pingId.data(), pingId.size());
    p[GnuTypeOffset] = char(GnuPong);
    p[GnuTtlOffset] = char(ttl);
    p[GnuHopsOffset] = 0;
    WriteLe32(p + GnuLengthOffset, uint32_t(GnuPongSize));
    p += GnuHeaderSize;
    // The payload offsets 0, 2, 6 and 10 must match those in ParsePongPayload.
    WriteLe16(p, port);
    std::copy(ip.begin(), ip.end(), p + 2);
    WriteLe32(p + 6, files);
    // Rounds down, so 1023 bytes count as 0. Without the cap, a total of 4 TB (2^32 kilobytes)
    // would wrap to 0 in the cast.
    WriteLe32(p + 10, uint32_t(std::min<uint64_t>(bytes / 1024, UINT32_MAX)));
    return out;
}

namespace {
TGuid NewOwnId() {
    const TGuid id = NewGuid();
    GnuOwnIds.Note(id);
    return id;
}
} // namespace

std::string BuildPing(uint8_t ttl) {
    return BuildDescriptor(NewOwnId(), GnuPing, ttl, 0, {});
}

std::string BuildQuery(std::string_view text) {
    return BuildDescriptor(NewOwnId(), GnuQuery, GnuOwnTtl, 0, BuildQueryPayload(text));
}
