#include "gnutella/GnuOwnDescriptors.h"

#include "core/Branches.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuIpText.h"
#include "gnutella/GnuOwnIds.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/Harvest.h"
#include "web/DataVandrel.h"

#include <algorithm>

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

std::string BuildOwnPong(const TGuid& pingId, uint8_t ttl) {
    GnuPongInfo pong;
    if (const TDataVandrel* root = Branches.root) {
        pong.port = uint16_t(root->ListenPort);
        pong.ip = OwnIp(root->ExternalAddress);
    }
    uint32_t files = 0;
    uint64_t bytes = 0;
    if (Harvest.sharedTotals) Harvest.sharedTotals(files, bytes);
    pong.fileCount = files;
    pong.kilobytes = uint32_t(std::min<uint64_t>(bytes / 1024, UINT32_MAX));
    std::string out;
    out.reserve(GnuHeaderSize + GnuPongSize);
    AppendGnuHeader(out, {pingId, GnuPong, ttl, 0, uint32_t(GnuPongSize)});
    AppendPongPayload(out, pong);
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
