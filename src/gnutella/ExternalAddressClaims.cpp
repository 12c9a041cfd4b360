/*
 * Holds one unconfirmed claim at a time and changes the root's external address when the next
 * differing report comes from another peer and agrees with it.
 */
#include "gnutella/ExternalAddressClaims.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "platform/Bind.h"
#include "web/DataVandrel.h"

tExternalAddressClaims ExternalAddressClaims;

void tExternalAddressClaims::Hear(const std::string& reporter, const std::string& claimed) {
    TDataVandrel* root = Branches.root;
    if (!root || !BindAddress().empty()) return;
    const std::string padded = PadAddress(claimed);
    if (padded == root->ExternalAddress) {
        Reset();
        return;
    }
    // Peer A saying X, B saying Y and A saying X again changes nothing, because B's claim replaced
    // A's first one.
    if (padded == claimed_ && reporter != reporter_) {
        root->ExternalAddress = padded;
        Reset();
        return;
    }
    claimed_ = padded;
    reporter_ = reporter;
}

void tExternalAddressClaims::Reset() {
    claimed_.clear();
    reporter_.clear();
}
