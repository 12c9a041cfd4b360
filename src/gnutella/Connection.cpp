/*
 * Runs one Gnutella connection from handshake to close. OnSocketRead fetches input through
 * NextInput, plain or inflated, and ParseBytes hands it to the handshake or the descriptor framer
 * according to State. SetState is where state changes are logged, reported to NodeHooks and, on
 * reaching Connected, followed by the first messages. Rating links both directions: pings, excess
 * reads and failed sends lower it, other descriptors raise it, and a read event that finds it
 * below 1 closes the connection.
 */
#include "gnutella/Connection.h"

#include "gnutella/GnuOwnDescriptors.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/ConnectionLog.h"
#include "gnutella/EventTime.h"
#include "gnutella/ExternalAddressClaims.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/NodeReports.h"
#include "gnutella/SpeedStatistics.h"
#include "gnutella/ZlibStream.h"
#include "platform/TcpSocket.h"
#include "web/DataVandrel.h"

#include <algorithm>

tPresentConnections* PresentConnections = nullptr;

namespace {
constexpr int32_t ExtraReadPenalty = 10;
constexpr int32_t FailedSendPenalty = 10;

// Shared by every connection: all reads run in the main thread, one at a time.
char RawBuffer[tConnection::ReadChunk];
// NextInput returns a view into this buffer or RawBuffer, so its result holds only until the next
// call.
std::string InflatedBuffer;

void HearRemoteIp(const HandshakeBlock& block, const std::string& reporter) {
    const std::optional<std::string> ip = RemoteIpOf(block);
    // The claim counts only when a validity check is installed and passes; without the hook it is
    // ignored.
    if (!ip || !NodeHooks.isWellFormed || !NodeHooks.isWellFormed(*ip)) return;
    ExternalAddressClaims.Hear(reporter, *ip);
}

void SeeTryAddresses(const HandshakeBlock& block) {
    if (!NodeHooks.seeNode) return;
    for (const TryAddress& entry : TryAddressesOf(block))
        NodeHooks.seeNode(entry.address, entry.port);
}

} // namespace

const char* ConnectionStateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::New:
        return "New";
    case ConnectionState::Connecting:
        return "Connecting";
    case ConnectionState::HandshakeSent:
        return "HandshakeSent";
    case ConnectionState::AwaitingConfirm:
        return "AwaitingConfirm";
    case ConnectionState::Connected:
        return "Connected";
    case ConnectionState::Bad:
        return "Bad";
    case ConnectionState::Closed:
        return "Closed";
    case ConnectionState::Destroyed:
        return "Destroyed";
    }
    return "Unknown";
}

// LastActivity is declared before ConnectedSince and so is set first; swapping the declarations
// would copy an unset value.
tConnection::tConnection() : LastActivity(Now()), ConnectedSince(LastActivity) {
    if (PresentConnections) PresentConnections->Items.push_back(this);
}

tConnection::~tConnection() {
    // The derived part is already gone and GetDirection is pure here. The checks in SetState ask
    // IsOutgoing only for Closed and Connected, so Destroyed does not reach it; a connection still
    // Connected reports its period now.
    SetState(ConnectionState::Destroyed);
    if (!PresentConnections) return;
    auto& items = PresentConnections->Items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void tConnection::SetState(ConnectionState state, const char* reason) {
    using enum ConnectionState;
    // Setting the same state again does nothing, so closing twice neither logs nor reports twice.
    if (state == State) return;
    const ConnectionState old = State;
    LogConnectionChange(*this, old, state, reason);
    if (old == Connected && NodeHooks.reportConnectedPeriod)
        NodeHooks.reportConnectedPeriod(Address, Results, Rating > 10, Now() - ConnectedSince);
    // Only an outgoing connection that closes before it was Connected counts as a failure of the
    // node; a later close reports its connected period instead.
    if (state == Closed && (old == Connecting || old == HandshakeSent || old == AwaitingConfirm) &&
        IsOutgoing() && NodeHooks.reportFailure)
        NodeHooks.reportFailure(Address);
    State = state;
    if (state != Connected) return;
    // The state is set first, so that the index query finds the connection connected.
    if (IsOutgoing() && NodeHooks.reportSuccess) NodeHooks.reportSuccess(Address);
    LastActivity = ConnectedSince = Now();
    SendPing();
    SendIndexQuery(*this);
}

void tConnection::OnSocketRead() {
    EventTime time(EV_GnutellaData);
    try {
        bool extra = false;
        // A full chunk marks the next read as extra. Ten full plain reads cost 9 x 10 = 90, which
        // takes a full rating of 110 to 20, apart from what the descriptors themselves change.
        for (int read = 0; read < MaxReadsPerEvent; ++read) {
            const std::string_view input = NextInput();
            if (!input.empty()) {
                ParseBytes(input);
                if (extra) Rating -= ExtraReadPenalty;
            }
            // Inflating what the handshake's read left over is no extra read.
            if (input.size() == ReadChunk)
                extra = true;
            else if (HasPendingInput())
                extra = false;
            else
                break;
        }
        // Tested after the loop, so that whatever was inflated before the damage has been parsed.
        if (inflater_ && inflater_->Failed())
            SetState(ConnectionState::Closed, "bad compressed stream");
        // Penalties from failed sends are in the same Rating and are judged here as well, at the
        // next read.
        if (Rating < 1) SetState(ConnectionState::Closed, "rating fell to 0");
        LastActivity = Now();
    } catch (...) {
    }
}

// Up to ReadChunk bytes for the parser: straight from the socket, or inflated from the
// peer's compressed stream, so that every bound holds on what the parser sees.
std::string_view tConnection::NextInput() {
    // An empty result means that nothing arrived. The meter counts bytes as they came from the
    // socket, so compressed traffic is counted at its compressed size.
    if (!inflater_) {
        const std::size_t count = ReceiveRaw(RawBuffer, ReadChunk);
        MessagesInMeter.Add(double(count));
        return {RawBuffer, count};
    }
    InflatedBuffer.clear();
    // Bytes the inflater still holds come out before the socket is read again, which keeps the
    // order and stops compressed input from piling up.
    inflater_->Inflate(InflatedBuffer, ReadChunk);
    for (int read = 0;
         read < MaxReadsPerEvent && InflatedBuffer.size() < ReadChunk && !inflater_->Failed();
         ++read) {
        const std::size_t count = ReceiveRaw(RawBuffer, ReadChunk);
        if (count == 0) break;
        MessagesInMeter.Add(double(count));
        inflater_->Feed({RawBuffer, count});
        inflater_->Inflate(InflatedBuffer, ReadChunk - InflatedBuffer.size());
    }
    // A full output may have cut the inflater short even when it has no input left, so
    // HasPendingInput needs this flag besides PendingInput.
    inflaterFull_ = InflatedBuffer.size() == ReadChunk;
    return InflatedBuffer;
}

bool tConnection::HasPendingInput() const {
    return inflater_ && !inflater_->Failed() && (inflaterFull_ || inflater_->PendingInput() > 0);
}

void tConnection::ParseBytes(std::string_view bytes) {
    using enum ConnectionState;
    // One read can hold the end of the handshake and the first descriptors: ParseHandshake takes
    // its part, and the next round sends the rest to the framer under the new State.
    while (!bytes.empty()) {
        switch (State) {
        case HandshakeSent:
        case AwaitingConfirm:
            bytes.remove_prefix(ParseHandshake(bytes));
            break;
        case Connected:
            FrameDescriptors(bytes);
            return;
        default:
            FailHandshake();
            return;
        }
    }
}

// Returns how many of the bytes it used; the rest belongs to the descriptor stream.
std::size_t tConnection::ParseHandshake(std::string_view bytes) {
    // HandshakeSent waits for the peer's answer to our request, AwaitingConfirm for its final
    // confirmation; the two are scanned and judged differently.
    const bool answer = State == ConnectionState::HandshakeSent;
    const std::size_t before = ReceiveStream.size();
    // One byte beyond the longest block decides; more is never kept.
    ReceiveStream.append(bytes.substr(0, MaxHandshakeBlock + 1 - before));
    const HandshakeScan scan = ScanHandshake(ReceiveStream, answer);
    if (scan.state == HandshakeScanState::NeedMore) return bytes.size();
    if (scan.state == HandshakeScanState::TooLong) {
        FailHandshake();
        return bytes.size();
    }
    // Counts only bytes of this call: with 150 held before and a block of 180, used is 30.
    const std::size_t used = scan.length - before;
    ReceiveStream.resize(scan.length);
    const HandshakeBlock block = HandshakeBlock::Parse(ReceiveStream);
    // Done before the answer is judged, so a refusal still yields the other nodes it names.
    SeeTryAddresses(block);
    bool accepted = false;
    if (!answer) {
        accepted = ReceiveStream.find("200 OK") != std::string::npos;
    } else {
        HearRemoteIp(block, Address);
        if (scan.plain04) {
            UserAgent = UnknownAgent04;
            accepted = true;
        } else {
            UserAgent = UserAgentOf(block, UnknownAgent06);
            PeerIsUltrapeer = IsUltrapeer(block);
            accepted = block.StatusOk();
            // Has to go out before SetState below, which sends a ping and the index query at once;
            // the peer expects the end of the handshake ahead of any descriptor.
            if (accepted) SendBuffer(FinalOkBlock);
        }
    }
    if (!accepted) {
        FailHandshake();
        return bytes.size();
    }
    const bool compressed = !scan.plain04 && IsDeflateEncoded(block);
    ReceiveStream.clear();
    SetState(ConnectionState::Connected);
    if (!compressed) return used;
    inflater_ = std::make_unique<ZlibInflater>();
    // What follows the block is already compressed. It goes to the inflater and is reported as
    // used, or ParseBytes would frame it raw; OnSocketRead then finds it through HasPendingInput.
    inflater_->Feed(bytes.substr(used));
    return bytes.size();
}

// Also reached when bytes arrive in a state that expects none, such as Bad or Closed. The kept
// part of the block is discarded, and an outgoing connection still in its handshake is reported as
// failed.
void tConnection::FailHandshake() {
    ReceiveStream.clear();
    SetState(ConnectionState::Closed, "handshake refused");
}

void tConnection::FrameDescriptors(std::string_view bytes) {
    framer_.Feed(bytes);
    // State is tested each round, so framing stops as soon as the connection is no longer
    // Connected.
    while (State == ConnectionState::Connected) {
        // Taken before Next, so that it still includes the offending header.
        const std::size_t held = framer_.Buffered();
        const std::optional<std::string_view> descriptor = framer_.Next();
        if (!descriptor) {
            if (framer_.Bad()) {
                SetState(ConnectionState::Bad);
                // Bytes behind the offending header: the next byte closes a Bad stream.
                if (held > GnuHeaderSize) SetState(ConnectionState::Closed, "malformed descriptor");
            }
            return;
        }
        // A ping costs one point and any other descriptor earns one back, up to FullRating; a peer
        // that sends mainly pings wears its rating down.
        if (uint8_t((*descriptor)[GnuTypeOffset]) == GnuPing)
            Rating -= 1;
        else if (Rating < FullRating)
            Rating += 1;
        EnqueueDescriptor(*this, *descriptor);
    }
}

void tConnection::SendOn(TcpSocket* socket, const char* bytes, std::size_t count) {
    if (!socket || count == 0) return;
    // Gathered sends are well within the socket's limit.
    if (unsent_.empty() && socket->GatherMore(bytes, count)) {
        MessagesOutMeter.Add(double(count));
        LastSent = Now();
        return;
    }
    // Without a connected socket the bytes are dropped at no cost to the rating.
    if (!socket->IsConnected()) return;
    const std::size_t pending = socket->PendingOutput();
    // Sending while a remainder waits would put a new descriptor in the middle of an old one. With
    // no output pending the limit is not applied, so a descriptor larger than SendLimit is still
    // tried.
    if (!unsent_.empty() || (pending > 0 && pending + count > TcpSocket::SendLimit)) {
        Rating -= FailedSendPenalty;
        return;
    }
    const std::size_t taken = socket->Send(bytes, count);
    if (taken == 0) {
        Rating -= FailedSendPenalty;
        return;
    }
    MessagesOutMeter.Add(double(taken));
    LastSent = Now();
    // If the socket takes 300 of 500 bytes, the other 200 wait here, and further sends fail until
    // FlushUnsent has emptied it.
    if (taken < count) unsent_.assign(bytes + taken, count - taken);
}

void tConnection::FlushUnsent(TcpSocket* socket) {
    if (unsent_.empty() || !socket || !socket->IsConnected()) return;
    const std::size_t taken = socket->Send(unsent_.data(), unsent_.size());
    // Unlike a refused send, a flush that moves nothing leaves Rating alone; the bytes wait for
    // the next call.
    if (taken == 0) return;
    MessagesOutMeter.Add(double(taken));
    LastSent = Now();
    // A partial flush keeps the rest in order at the front.
    unsent_.erase(0, taken);
}

void tConnection::SendPing() {
    SendBuffer(BuildPing());
}

void tConnection::SendKeepAlive() {
    SendBuffer(BuildPing(1));
}

void tConnection::SendPong(const TGuid& id, uint8_t ttl) {
    const OwnPongBytes pong = BuildOwnPong(id, ttl);
    SendBuffer(pong.data(), pong.size());
}
