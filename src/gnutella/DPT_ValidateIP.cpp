/*
 * Decides whether an address may be used. IsAcceptable takes a remembered verdict if there is one
 * and otherwise lets Judge test the text, the spoof ranges and the blocked list. The cache and the
 * blocked list are optional branches, and without them their steps are skipped.
 */
#include "gnutella/DPT_ValidateIP.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/SpoofNodes.h"
#include "gnutella/ValidateIPLst.h"
#include "web/DataVandrel.h"

tDPTValidateIP DPTValidateIP;

namespace {
bool Judge(std::string_view address) {
    // The constants are in padded form, so the address must be as well. The shape is tested before
    // the spoof and blocked lookups, which therefore see only well-formed text.
    return address != "255.255.255.255" && address != "000.000.000.000" &&
           tDPTValidateIP::IsWellFormed(address) && !SpoofNodes.IsSpoofed(address) &&
           !(Branches.blockedNodes && Branches.blockedNodes->IsBlocked(address));
}
} // namespace

bool tDPTValidateIP::IsAcceptable(std::string_view address, bool remember) {
    tValidateIPLst* cache = Branches.validateIPs;
    if (cache)
        if (const tValidateIP* entry = cache->Recall(address)) return entry->Verdict == 1;
    const bool acceptable = Judge(address);
    // Without remember, a fresh verdict is not stored and the next call judges again.
    if (remember && cache) cache->Remember(address, acceptable);
    return acceptable;
}

void tDPTValidateIP::RememberRefused(std::string_view address) {
    if (Branches.validateIPs) Branches.validateIPs->Remember(address, false);
}

bool tDPTValidateIP::IsOwnNode(std::string_view paddedAddress, int port) {
    const TDataVandrel* root = Branches.root;
    // Address and port must both match, so another node behind our external address on a different
    // port is not taken for us. An empty external address matches nothing.
    return root && !root->ExternalAddress.empty() && port == root->ListenPort &&
           PadAddress(root->ExternalAddress) == paddedAddress;
}

bool tDPTValidateIP::IsWellFormed(std::string_view address) {
    int parts = 0;
    size_t digits = 0;
    for (char c : address) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 3;
}

void tDPTValidateIP::Block(std::string_view address) {
    if (Branches.blockedNodes) Branches.blockedNodes->Block(address);
}

void tDPTValidateIP::BlockRecord(const TAddressRecord& address) {
    if (Branches.blockedNodes) Branches.blockedNodes->BlockRecord(address);
}
