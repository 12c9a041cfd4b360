/*
 * Takes a connection that a peer opened from its accept to its deletion and hands it to the part
 * of the program its first bytes ask for. The constructor hooks the TcpSocket events and enters
 * the object in the global list and in the pending count of its address. The first read sets Kind,
 * and later reads go to the owner that Kind names or are thrown away. The object frees itself on a
 * disconnect or in Close, or the reaper deletes it, and the destructor then tells the owner. Code
 * that calls out therefore checks alive_ before it touches the object again.
 */
#include "gnutella/IncomingSocket.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/ConnectionIncoming.h"
#include "gnutella/Elapsed.h"
#include "gnutella/EventTime.h"
#include "gnutella/NodeReports.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <climits>
#include <utility>

tPresentIncomingSockets* PresentIncomingSockets = nullptr;
std::function<bool(tIncomingSocket&, const UploadRequest&)> OnUploadRequest;
std::function<bool(tIncomingSocket&, std::string_view)> OnVorpHandshake;

namespace {
constexpr std::string_view Vorp = "VORP ";
constexpr std::string_view Connect04 = "GNUTELLA CONNECT/0.4";
constexpr std::string_view Connect06 = "GNUTELLA CONNECT/0.6";
constexpr std::string_view FileRequest = "GET /get/";
constexpr std::string_view HashFileRequest = "GET /uri-res/";

// Shared by every accepted socket: all reads run in the main thread, one at a time.
char ReceiveBuffer[tIncomingSocket::ReceiveBufferSize];

bool Running() {
    return ApplicationState == ApplicationStates::Running;
}

// With no isAcceptable hook set, no address is acceptable, so Gnutella and file requests are both
// turned away.
bool Acceptable(const std::string& padded) {
    return NodeHooks.isAcceptable && NodeHooks.isAcceptable(padded);
}

bool MayConnect(const std::string& padded) {
    return Running() && PresentConnections && PresentConnections->IncomingBelowLimit() &&
           Acceptable(padded);
}
} // namespace

FirstRead ClassifyFirstRead(std::string_view received) {
    std::string_view text = received.substr(0, received.find('\0'));
    // Keeping the first CR lets the last line still end in one: "GET /get/1/a HTTP/1.0\r\n\r\n"
    // becomes "GET /get/1/a HTTP/1.0\r".
    if (const std::size_t end = text.find("\r\n\r\n"); end != std::string_view::npos)
        text = text.substr(0, end + 1);
    struct Opening {
        std::string_view prefix;
        FirstReadKind kind;
    };
    // No opening is the beginning of another, so the order of the table does not matter.
    static constexpr Opening Openings[] = {
        {Vorp, FirstReadKind::Vorp},
        {Connect04, FirstReadKind::Gnutella04},
        {Connect06, FirstReadKind::Gnutella06},
        {FileRequest, FirstReadKind::FileRequest},
        {HashFileRequest, FirstReadKind::FileRequest},
    };
    bool beginning = false;
    for (const Opening& opening : Openings) {
        if (text.starts_with(opening.prefix)) return {opening.kind, text};
        // Only bytes still to come could make it one; a NUL ends the text for good.
        beginning =
            beginning || (text.size() == received.size() && opening.prefix.starts_with(text));
    }
    // "GET /ge" gives NeedMore and "GET /x" gives Refuse. An empty read also gives NeedMore, as
    // every opening starts with the empty text.
    return {beginning ? FirstReadKind::NeedMore : FirstReadKind::Refuse, text};
}

// address_ is read from Socket, so Socket must stay declared before it in the class: members are
// initialised in declaration order.
tIncomingSocket::tIncomingSocket(std::unique_ptr<TcpSocket> socket)
    : LastActivity(Now()), Accepted(LastActivity), Socket(std::move(socket)),
      address_(PadAddress(Socket->RemoteAddress())), alive_(std::make_shared<char>()) {
    Socket->onRead = [this] { OnRead(); };
    Socket->onWritten = [this] {
        if (Kind == SocketKind::Gnutella && GnutellaConnection)
            GnutellaConnection->OnSocketWritten();
        // An upload waiting for room goes on at once, not at the next tick.
        if (Kind == SocketKind::Upload) RequestSlice();
    };
    Socket->onDisconnect = [this] {
        // The destructor sets Closing before it lets go of the TcpSocket, so a disconnect reported
        // during that teardown does not delete the object a second time.
        if (Kind == SocketKind::Closing) return;
        EventTime time(EV_Server);
        delete this;
    };
    // Errors are dropped: the disconnect or the reaper cleans up.
    Socket->onError = [](int) {};
    // counted_ records that this object really raised the count, so Settle lowers it only for
    // objects that did.
    if (PresentIncomingSockets) {
        PresentIncomingSockets->Items.push_back(this);
        ++PresentIncomingSockets->pendingByAddress_[address_];
        counted_ = true;
    }
}

tIncomingSocket::~tIncomingSocket() {
    // Closing makes Settle give up the pending count whatever state the owner is in, and resetting
    // alive_ tells callers further up the stack that the object is gone.
    Kind = SocketKind::Closing;
    alive_.reset();
    Settle();
    if (PresentIncomingSockets) {
        auto& items = PresentIncomingSockets->Items;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
    // Each owner pointer is cleared before its owner is told, so a call back into this object
    // finds no owner to notify again. The connection also loses its Socket before SetState runs.
    if (tConnectionIncoming* connection = std::exchange(GnutellaConnection, nullptr)) {
        connection->Socket = nullptr;
        connection->SetState(ConnectionState::Closed, "socket closed");
    }
    if (tUploadSocketOwner* upload = std::exchange(Upload, nullptr)) upload->StopRequest(true);
    if (tVorpSocketOwner* vorp = std::exchange(VorpConnection, nullptr)) vorp->SocketGone();
    Socket.reset();
}

std::string tIncomingSocket::RemoteDottedAddress() const {
    return Socket->RemoteAddress();
}

std::string tIncomingSocket::RemotePaddedAddress() const {
    return address_;
}

bool tIncomingSocket::Pending() const {
    switch (Kind) {
    case SocketKind::Gnutella:
        return !GnutellaConnection || GnutellaConnection->State != ConnectionState::Connected;
    case SocketKind::Upload:
        return !Upload;
    case SocketKind::Vorp:
        return !VorpConnection;
    default:
        return true;
    }
}

// Leaves the pending count of its address once it is owned, or gone.
void tIncomingSocket::Settle() {
    // Runs after each read and once from the destructor; clearing counted_ makes the count drop
    // just once per socket. An entry that reaches zero is erased, so the map holds only addresses
    // with pending sockets.
    if (!counted_ || (Kind != SocketKind::Closing && Pending())) return;
    counted_ = false;
    if (!PresentIncomingSockets) return;
    auto& counts = PresentIncomingSockets->pendingByAddress_;
    const auto found = counts.find(address_);
    if (found != counts.end() && --found->second <= 0) counts.erase(found);
}

int tIncomingSocket::RemotePort() const {
    return Socket->RemotePort();
}

void tIncomingSocket::Close() {
    // If the close reports no disconnect before it returns, the object still exists and is deleted
    // here. Either way it is gone afterwards, so a caller must not use it again.
    const std::weak_ptr<char> alive = alive_;
    Socket->Close(); // its disconnect handler frees this object
    if (!alive.expired()) delete this;
}

void tIncomingSocket::OnRead() {
    // A local copy, so it can still be tested after a handler below has freed this object. While
    // the program is not running nothing is read, and a socket still unclassified is closed
    // further down.
    const std::weak_ptr<char> alive = alive_;
    try {
        if (Running()) {
            LastActivity = Now();
            switch (Kind) {
            case SocketKind::Unclassified:
                Classify();
                break;
            case SocketKind::Gnutella:
                if (GnutellaConnection) GnutellaConnection->OnSocketRead();
                break;
            case SocketKind::Vorp:
                if (VorpConnection) VorpConnection->OnSocketRead();
                break;
            default:
                DiscardBytes();
                break;
            }
        }
    } catch (...) {
    }
    if (alive.expired()) return;
    // A first read that did not classify ends the socket without a reply.
    if (Kind == SocketKind::Unclassified) {
        Close();
        return;
    }
    Settle();
}

void tIncomingSocket::Classify() {
    EventTime time(EV_Server);
    const std::size_t count = Socket->Receive(ReceiveBuffer, ReceiveBufferSize);
    const FirstRead first = ClassifyFirstRead(std::string_view(ReceiveBuffer, count));
    // The text points into the shared ReceiveBuffer and holds only until the next read on any
    // accepted socket; an owner that needs it longer must copy it.
    const std::string_view text = first.text;
    const std::string padded = RemotePaddedAddress();

    // The openings exclude each other: one whose conditions fail ends unclassified, and so
    // does one split over two reads.
    switch (first.kind) {
    case FirstReadKind::Vorp:
        // A refused overlay line stays unclassified: the refusal is sent, the socket closed.
        if (Running() && OnVorpHandshake && OnVorpHandshake(*this, text)) Kind = SocketKind::Vorp;
        return;
    case FirstReadKind::Gnutella04:
        if (!MayConnect(padded)) return;
        // Set before the handover, or OnRead would close the socket as unclassified afterwards. If
        // no connection attaches itself, the socket stays pending and the reaper frees it 30
        // seconds after the accept.
        Kind = SocketKind::Gnutella;
        AcceptIncoming04(*this);
        return;
    case FirstReadKind::Gnutella06:
        if (!MayConnect(padded)) return;
        Kind = SocketKind::Gnutella;
        AcceptIncoming06(*this, text);
        return;
    case FirstReadKind::FileRequest:
        break;
    case FirstReadKind::NeedMore:
    case FirstReadKind::Refuse:
        return;
    }
    if (!Acceptable(padded)) return;
    Kind = SocketKind::Upload;
    if (!OnUploadRequest) {
        Close();
        return;
    }
    // Nothing will ever serve a request that does not parse.
    const std::optional<UploadRequest> request = ParseUploadRequest(text);
    if (!request) {
        Close();
        return;
    }
    // The handler may free the socket itself, so Close follows a refusal only while the object
    // still exists. Calling a copy keeps the running function alive should OnUploadRequest be
    // replaced meanwhile.
    const std::weak_ptr<char> alive = alive_;
    const auto handler = OnUploadRequest;
    if (!handler(*this, *request) && !alive.expired()) Close();
}

// Whatever a peer sends where nobody reads is thrown away, so that it is never held; an
// upload stops once its peer has sent too much.
void tIncomingSocket::DiscardBytes() {
    const std::size_t count = Socket->Receive(ReceiveBuffer, ReceiveBufferSize);
    // Added in 64 bits and capped, so the total cannot wrap to a negative number and slip under
    // the limit. 5000 bytes and then 120 are tolerated; one byte more stops the upload.
    DiscardedBytes =
        int32_t(std::min<int64_t>(int64_t(DiscardedBytes) + int64_t(count), INT32_MAX));
    if (Upload && DiscardedBytes > MaxDiscardedBytes) Upload->StopRequest(false);
}

tPresentIncomingSockets::~tPresentIncomingSockets() {
    FreeAll();
}

void tPresentIncomingSockets::ReapIdleSockets() {
    if (ApplicationState == ApplicationStates::Closing) return;
    // Walks backwards because a deleted socket removes itself from Items; the bounds check covers
    // a deletion that takes further sockets with it.
    for (std::size_t i = Items.size(); i-- > 0;) {
        if (i >= Items.size()) continue;
        tIncomingSocket* socket = Items[i];
        const int64_t idle = MillisecondsSince(socket->LastActivity);
        const bool owned = socket->Kind == SocketKind::Gnutella ||
                           socket->Kind == SocketKind::Upload || socket->Kind == SocketKind::Vorp;
        // A Gnutella peer that sends a byte every ten seconds never looks idle, but is still freed
        // once 30 seconds have passed since its accept without reaching Connected.
        if ((idle > UnclassifiedIdleMs && !owned) || idle > IdleMs ||
            (socket->Pending() && MillisecondsSince(socket->Accepted) > HandshakeMs))
            delete socket;
    }
}

bool tPresentIncomingSockets::MayAccept(const std::string& paddedAddress) const {
    const auto found = pendingByAddress_.find(paddedAddress);
    // An address without an entry has nothing pending. With three pending a fourth is let in; with
    // four the next is refused.
    return found == pendingByAddress_.end() || found->second < MaxPendingPerAddress;
}

void tPresentIncomingSockets::FreeAll() {
    // Ends because each destructor takes its socket out of Items. It does so through
    // PresentIncomingSockets, which must therefore still point to this list while the loop runs.
    while (!Items.empty())
        delete Items.front();
}
