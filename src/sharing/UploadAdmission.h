#pragma once
// Whether a peer may start an upload: one upload per peer, slots by the kind of peer, and a
// bandwidth rule that ties uploads to what we download.
#include <cstdint>

enum class UploadPeerKind : uint8_t { Ordinary, Good, Partner };

struct UploadAdmissionFacts {
    // A current upload goes to the same address.
    bool peerUploading = false;
    // We download from the peer.
    bool partner = false;
    int32_t peerNetworkStatus = 0;
    int32_t ownNetworkStatus = 0;
    int peerScore = 0;
    int averageScore = 0;
    int currentUploads = 0;
    double downloadRate = 0; // bytes per second
    double uploadRate = 0;
};

UploadPeerKind ClassifyUploadPeer(const UploadAdmissionFacts& facts);
// 12 for a partner, 8 for a good peer, 4 for an ordinary one.
int UploadSlots(UploadPeerKind kind);
enum class UploadVerdict : uint8_t { Admitted, PeerUploading, SlotsTaken, BandwidthSpent };
UploadVerdict JudgeUpload(const UploadAdmissionFacts& facts);
