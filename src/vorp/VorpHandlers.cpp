/*
 * Reads a deciphered frame from the shared VorpFrameBuffer and passes its content on by kind: to
 * the node list, to the connection list or, for announcements, to the harvest hooks and the recent
 * files. Each receiver is optional and is skipped when it is not there. Frames that are too short
 * and unknown kinds are dropped silently.
 */
#include "vorp/VorpHandlers.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "gnutella/Harvest.h"
#include "sharing/RecentFileLst.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VORPNodeLst.h"
#include "vorp/VorpFrames.h"
#include "vorp/VorpProtocol.h"

#include <string_view>

namespace {
// Offered like the files of a query hit: searches, downloads, then the recent files, which
// pass it on.
void HandleAnnouncement(const TVORPMessage& message, uint8_t kind, VorpAnnouncement a) {
    const bool announced = kind == Vorp::KindFileWithNumber;
    // Counts the step from the neighbour to us, so 3 becomes 4, while 255 stays as it is.
    if (a.hops < 255) ++a.hops; // a wrap to 0 would lift the hop limits
    uint16_t port = 0;
    HitOffer offer;
    offer.announced = announced;
    // This call also fills in port, so it has to come before port is copied into the offer.
    offer.address = FormatAddressPadded(a.holder, port);
    offer.port = port;
    offer.name = a.name;
    offer.sha1 = a.sha1;
    offer.index = uint32_t(a.index);
    offer.size = a.size;
    if (Harvest.offerHit) Harvest.offerHit(offer);
    if (Harvest.offerSource) Harvest.offerSource(offer);
    // message.Source is the neighbour that delivered the frame; it is stored so that
    // RelayRecentFileEntry can leave that neighbour out.
    if (Branches.recentFiles)
        Branches.recentFiles->AddRecentFile(announced, a.name, a.sha1, announced ? a.reserved : 0,
                                            message.Source, a.holder, a.hops, a.index, a.size);
}
} // namespace

void HandleVorpFrame(const TVORPMessage& message, uint8_t kind, int version, uint16_t totalLength) {
    const std::string_view frame(reinterpret_cast<const char*>(VorpFrameBuffer.data()),
                                 totalLength);
    switch (kind) {
    case Vorp::KindNodeAddress:
        if (const auto address = ReadNodeAddressFrame(frame); address && Branches.vorpNodes)
            Branches.vorpNodes->AddNode(*address);
        break;
    case Vorp::KindStatus:
        // The connection is named by its id, not by a pointer, as it may have been freed while the
        // message waited.
        if (const auto status = ReadStatusFrame(frame); status && Branches.vorpConnections)
            Branches.vorpConnections->SetPeerStatus(*status, message.ConnectionId);
        break;
    case Vorp::KindFileAnnouncement:
    case Vorp::KindFileWithNumber:
        if (auto a = ReadAnnouncementFrame(frame, kind, version))
            HandleAnnouncement(message, kind, std::move(*a));
        break;
    default:
        break;
    }
}
