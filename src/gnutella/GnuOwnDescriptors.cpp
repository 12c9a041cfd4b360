#include "gnutella/GnuOwnDescriptors.h"

#include "core/Branches.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuIpText.h"
#include "gnutella/GnuOwnIds.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/Harvest.h"
#include "web/DataVandrel.h"

#include <algorithm>

std::string BuildOwnPong(const TGuid& pingId, uint8_t ttl) {
    GnuPongInfo pong;
    if (const TDataVandrel* root = Branches.root) {
        pong.port = uint16_t(root->ListenPort);
        pong.ip = IpFromText(root->ExternalAddress);
    }
    uint32_t files = 0;
    uint64_t bytes = 0;
    if (Harvest.sharedTotals) Harvest.sharedTotals(files, bytes);
    pong.fileCount = files;
    pong.kilobytes = uint32_t(std::min<uint64_t>(bytes / 1024, UINT32_MAX));
    return BuildDescriptor(pingId, GnuPong, ttl, 0, BuildPongPayload(pong));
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
