/*
 * Keeps the overlay connections as child objects and runs what concerns them as a group. KeepUp
 * adds outgoing ones and AcceptIncoming those that peers ask for, each against its own limit,
 * while ClearIdle removes them one per call. Status frames and announcements take the same path:
 * the body is written into the global VorpFrameBuffer, then SendFrame sends it through the
 * connection's own protocol. The buffer is shared and changed by sending, so each frame must be
 * written and sent before the next is begun.
 */
#include "vorp/VORPConnectionLst.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Elapsed.h"
#include "gnutella/IncomingSocket.h"
#include "platform/Random.h"
#include "platform/TcpSocket.h"
#include "vorp/VORPConnection.h"
#include "vorp/VORPNodeLst.h"
#include "vorp/VORPProtocolLst.h"
#include "vorp/VorpFrames.h"
#include "vorp/VorpKeyTable.h"
#include "vorp/VorpProtocol.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <memory>
#include <string>

VorpTraffic VorpCounters;

namespace {
constexpr uint8_t ConnectionLstTag = 28;

// The cast is unchecked, so nothing but TVORPConnection objects may be added to this list.
TVORPConnection* AsConnection(TData* child) {
    return static_cast<TVORPConnection*>(child);
}

// Keeps KeepUp from dialling this node itself. ExternalAddress is compared as padded text, so it
// must be stored in that form, as HandVorpHandshake does.
bool IsOwnNode(const TAddressRecord& address) {
    const TDataVandrel* root = Branches.root;
    return root && address.Port() == root->ListenPort &&
           FormatAddressPadded(address) == root->ExternalAddress;
}

void SendRefusal(tIncomingSocket& socket, const TAddressRecord& peer) {
    socket.Socket->SendText("VORP NOTOK " + FormatAddressWithPort(peer) + "\r\n\r\n");
}
} // namespace

TVORPConnectionLst::TVORPConnectionLst() {
    Tag = ConnectionLstTag;
    RefreshEnabled = false;
}

// Looks at one random node per call and gives up if that one is unsuitable; another gets its
// chance on a later call.
bool TVORPConnectionLst::KeepUp() {
    if (ApplicationState != ApplicationStates::Running || CountOutgoing() >= MaxOutgoing ||
        !VorpKeyTable::Loaded() || !Branches.vorpNodes)
        return false;
    TVorpNode* node = Branches.vorpNodes->PickRandom();
    if (!node || IsConnectedTo(node->Address) || IsOwnNode(node->Address) ||
        MillisecondsSince(node->LastTry) < RetryMs)
        return false;
    // Set before the attempt, so a node that does not answer also has to wait out RetryMs.
    node->LastTry = Now();
    auto* connection = new TVORPConnection;
    connection->Address = node->Address;
    // In the list before Open, so the connection already counts towards MaxOutgoing and
    // IsConnectedTo finds it while it is being set up.
    AddChild(connection);
    connection->Open();
    return true;
}

bool TVORPConnectionLst::ClearIdle() {
    const bool closing = ApplicationState == ApplicationStates::Closing;
    for (TData* child = FirstChild; child; child = child->Next) {
        TVORPConnection* connection = AsConnection(child);
        // Both time limits are strict: 15,000 ms of silence still passes, 15,001 does not. During
        // closing every connection qualifies, so repeated calls empty the list.
        if (closing || connection->State == VorpState::Closed ||
            MillisecondsSince(connection->LastReceive) > SilenceMs ||
            MillisecondsSince(connection->CreatedAt) > MaxAgeMs) {
            delete connection;
            // The walk must end here, because child has just been freed and its Next can no longer
            // be read.
            return true;
        }
    }
    return false;
}

bool TVORPConnectionLst::PublishStatus() {
    const uint8_t status = uint8_t(Branches.root ? Branches.root->NetworkStatus : 1);
    bool sent = false;
    for (TData* child = FirstChild; child; child = child->Next) {
        TVORPConnection* connection = AsConnection(child);
        // Each connection draws for itself and goes on only with a 0 out of 0, 1 and 2, so one
        // call may reach all the connected peers or none.
        if (Random::Below(3) != 0 || connection->State != VorpState::Connected) continue;
        const uint16_t length = WriteStatusFrame(VorpFrameBuffer.data(), status);
        sent |= SendFrame(*connection->Protocol, *connection, Vorp::KindStatus, length);
    }
    return sent;
}

bool TVORPConnectionLst::AcceptIncoming(tIncomingSocket& socket, const TAddressRecord& peer,
                                        int lowest, int highest) {
    const TVORPProtocolLst* protocols = Branches.vorpProtocols;
    const int preferred = protocols ? protocols->PreferredVersion : 2;
    // With a preferred version of 2, an offer of 1 to 1 gives 1 and an offer of 1 to 5 gives 2. An
    // offer of 3 to 5 gives 3, which FindVersion does not know, so the peer is refused.
    const int v = std::max(std::min(highest, preferred), lowest);
    TVorpProtocol* protocol = protocols ? protocols->FindVersion(v) : nullptr;
    if (!protocol || CountIncoming() >= MaxIncoming || IsConnectedTo(peer) ||
        !VorpKeyTable::Loaded()) {
        SendRefusal(socket, peer);
        return false;
    }
    auto* connection = new TVORPConnection;
    connection->Address = peer;
    connection->Incoming = true;
    connection->ServerSocket = &socket;
    socket.VorpConnection = connection;
    connection->Version = uint16_t(v);
    connection->Protocol = protocol;
    connection->State = VorpState::Connected;
    connection->LogVorp("made", "incoming, version " + std::to_string(v));
    AddChild(connection);
    socket.Socket->SendText("VORP OK " + std::to_string(v) + " " + FormatAddressWithPort(peer) +
                            "\r\n\r\n");
    return true;
}

int TVORPConnectionLst::CountOutgoing() const {
    int count = 0;
    for (TData* child = FirstChild; child; child = child->Next)
        count += !AsConnection(child)->Incoming;
    return count;
}

int TVORPConnectionLst::CountIncoming() const {
    return ChildCount - CountOutgoing();
}

// A closed connection still counts as connected until it has been freed.
bool TVORPConnectionLst::IsConnectedTo(const TAddressRecord& address) const {
    for (TData* child = FirstChild; child; child = child->Next)
        if (SameHost(AsConnection(child)->Address, address)) return true;
    return false;
}

// The frame waited in a queue, so its connection may be gone by now; then no id matches and
// nothing changes. A status of 9 is stored as 6.
void TVORPConnectionLst::SetPeerStatus(uint16_t status, int64_t connectionId) {
    for (TData* child = FirstChild; child; child = child->Next)
        if (child->CreationId == connectionId)
            AsConnection(child)->PeerStatus = std::min(status, HighestPeerStatus);
}

void TVORPConnectionLst::CloseAll() {
    // Ends because deleting a child also unlinks it, which moves FirstChild on.
    while (FirstChild)
        delete FirstChild;
}

int TVORPConnectionLst::AnnounceNode(const TAddressRecord& address) {
    int sent = 0;
    for (TData* child = FirstChild; child; child = child->Next) {
        TVORPConnection* connection = AsConnection(child);
        if (!connection->CanSend() || SameAddress(connection->Address, address)) continue;
        const uint16_t length = WriteNodeAddressFrame(VorpFrameBuffer.data(), address);
        sent += SendFrame(*connection->Protocol, *connection, Vorp::KindNodeAddress, length);
    }
    return sent;
}

int TVORPConnectionLst::AnnounceFile(const TAddressRecord& holder, std::string_view name,
                                     std::string_view sha1, const TAddressRecord& via, uint8_t hops,
                                     int32_t index, int32_t size) {
    VorpAnnouncement a;
    a.holder = holder;
    a.name = name;
    a.sha1 = sha1;
    a.hops = hops;
    a.index = index;
    a.size = size;
    return Announce(Vorp::KindFileAnnouncement, a, via);
}

int TVORPConnectionLst::AnnounceFileWithNumber(const TAddressRecord& holder, std::string_view name,
                                               const TAddressRecord& via, uint32_t reserved,
                                               uint8_t hops, int32_t index, int32_t size) {
    VorpAnnouncement a;
    a.holder = holder;
    a.name = name;
    a.reserved = reserved;
    a.hops = hops;
    a.index = index;
    a.size = size;
    return Announce(Vorp::KindFileWithNumber, a, via);
}

int TVORPConnectionLst::Announce(uint8_t kind, const VorpAnnouncement& a,
                                 const TAddressRecord& via) {
    int sent = 0;
    for (TData* child = FirstChild; child; child = child->Next) {
        TVORPConnection* connection = AsConnection(child);
        if (!connection->CanSend() || SameAddress(connection->Address, a.holder) ||
            SameAddress(connection->Address, via))
            continue;
        // The body goes into the frame buffer afresh: sending enciphers it in place.
        const uint16_t length =
            WriteAnnouncementFrame(VorpFrameBuffer.data(), kind, connection->Version, a);
        // A length of 0 means too long in this peer's layout. A plain announcement takes 33 bytes
        // more in version 2 than in version 1, so a very long name may go to some peers and not to
        // others.
        if (length) sent += SendFrame(*connection->Protocol, *connection, kind, length);
    }
    return sent;
}
