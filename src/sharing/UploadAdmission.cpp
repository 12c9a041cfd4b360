/*
 * Decides from a set of plain facts whether a peer's upload may start. JudgeUpload classifies the
 * peer, and the resulting kind sets both the number of slots and the factor of the bandwidth rule.
 * The functions keep no state and read nothing but their arguments.
 */
#include "sharing/UploadAdmission.h"

#include <algorithm>

namespace {
// Keeps uploads possible while nothing is downloaded.
constexpr double MinimumAllowance = 1456;
} // namespace

UploadPeerKind ClassifyUploadPeer(const UploadAdmissionFacts& facts) {
    if (facts.partner) return UploadPeerKind::Partner;
    // Equality counts as good in both comparisons, so a peer with exactly the average score gets 8
    // slots.
    if (facts.peerNetworkStatus >= facts.ownNetworkStatus || facts.peerScore >= facts.averageScore)
        return UploadPeerKind::Good;
    return UploadPeerKind::Ordinary;
}

int UploadSlots(UploadPeerKind kind) {
    switch (kind) {
    case UploadPeerKind::Partner:
        return 12;
    case UploadPeerKind::Good:
        return 8;
    case UploadPeerKind::Ordinary:
        return 4;
    }
    return 4;
}

UploadVerdict JudgeUpload(const UploadAdmissionFacts& facts) {
    using enum UploadVerdict;
    if (facts.peerUploading) return PeerUploading;
    const UploadPeerKind kind = ClassifyUploadPeer(facts);
    // Comes before the status rule below, so a peer of higher status still needs a free slot.
    if (facts.currentUploads >= UploadSlots(kind)) return SlotsTaken;
    // A peer whose status is higher than ours is served whatever we upload already.
    if (facts.ownNetworkStatus < facts.peerNetworkStatus) return Admitted;
    const double factor = kind == UploadPeerKind::Partner ? 3
                          : kind == UploadPeerKind::Good  ? 2
                                                          : 1;
    // With 1000 bytes per second downloaded, a good peer has an allowance of 2000 and an ordinary
    // one 1456, the minimum. An upload rate equal to the allowance is already too much.
    const double allowance = std::max(facts.downloadRate * factor, MinimumAllowance);
    return allowance > facts.uploadRate ? Admitted : BandwidthSpent;
}
