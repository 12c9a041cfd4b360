/*
 * Carries an overlay connection from the handshake to queued frames. For an outgoing one, Open
 * dials and OnConnected sends our line; OnSocketRead then feeds what arrives to ReceiveAnswer
 * while handshaking and to ReceiveFrames once connected. Frames are put together in Buffer across
 * reads, and QueueFrame copies each complete one into a message. State steers this path, and
 * Protocol must be set before it becomes Connected, because ReceiveFrames uses it unchecked.
 */
#include "vorp/VORPConnection.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/EventTime.h"
#include "gnutella/ExternalAddressClaims.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Log.h"
#include "platform/TcpSocket.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VORPProtocolLst.h"
#include "vorp/VorpProtocol.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {
constexpr uint8_t ConnectionTag = 28;
constexpr std::string_view AnswerOk = "VORP OK ";
constexpr std::string_view EndOfLine = "\r\n\r\n";

// Shared by every overlay connection: all reads run in the main thread, one at a time.
char ReadBuffer[TVORPConnection::ReadChunk];

// Without a root the status is 1, the same as the default PeerStatus.
int OwnStatus() {
    return Branches.root ? Branches.root->NetworkStatus : 1;
}
} // namespace

std::string VorpHandshakeLine(uint16_t lowest, uint16_t highest, int listenPort,
                              const TAddressRecord& peer) {
    return "VORP " + std::to_string(lowest) + " " + std::to_string(highest) + " " +
           std::to_string(listenPort) + " " + FormatAddressWithPort(peer) + "\r\n\r\n";
}

// LastReceive can copy CreatedAt because the class declares CreatedAt first, and members are
// initialised in that order.
TVORPConnection::TVORPConnection() : CreatedAt(Now()), LastReceive(CreatedAt) {
    Tag = ConnectionTag;
    RefreshEnabled = false;
}

// The handlers capture this, so they are removed before Close can trigger one on an object being
// destroyed. The incoming socket is unlinked on both sides for the same reason.
TVORPConnection::~TVORPConnection() {
    if (ClientSocket) {
        ClientSocket->onConnect = nullptr;
        ClientSocket->onRead = nullptr;
        ClientSocket->onDisconnect = nullptr;
        ClientSocket->onError = nullptr;
        ClientSocket->Close();
    }
    if (tIncomingSocket* socket = std::exchange(ServerSocket, nullptr)) {
        socket->VorpConnection = nullptr;
        socket->Close();
    }
}

TcpSocket* TVORPConnection::Socket() const {
    if (ClientSocket) return ClientSocket.get();
    return ServerSocket ? ServerSocket->Socket.get() : nullptr;
}

void TVORPConnection::LogVorp(const std::string& what, const std::string& reason) const {
    LogInfo(LogArea::Vorp, "overlay connection with " + FormatAddressDotted(Address) + ":" +
                               std::to_string(Address.Port()) + " " + what + ": " + reason);
}

// The handlers are installed only when the socket is created; a second Open dials again with the
// same socket.
void TVORPConnection::Open() {
    Incoming = false;
    if (!ClientSocket) {
        ClientSocket = std::make_unique<TcpSocket>();
        ClientSocket->onConnect = [this] {
            EventTime time(EV_SocketEvents);
            OnConnected();
        };
        ClientSocket->onRead = [this] { OnSocketRead(); };
        ClientSocket->onDisconnect = [this] {
            EventTime time(EV_SocketEvents);
            if (State == VorpState::Connected) LogVorp("lost", "closed by the peer");
            State = VorpState::Closed;
        };
        ClientSocket->onError = [this](int) { State = VorpState::Closed; };
    }
    ClientSocket->Connect(FormatAddressDotted(Address), Address.Port());
    State = VorpState::Handshaking;
}

// Without a protocol list the line offers versions 1 to 2, and without a root it gives port 0.
void TVORPConnection::OnConnected() {
    const TVORPProtocolLst* protocols = Branches.vorpProtocols;
    const std::string line = VorpHandshakeLine(
        protocols ? protocols->LowestVersion : 1, protocols ? protocols->HighestVersion : 2,
        Branches.root ? Branches.root->ListenPort : 0, Address);
    SendBytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

// The 2048 bytes let a connection send before it has received anything. With 10000 bytes received,
// the limit is 11748 when our status is higher and 12548 when both are equal. A peer two steps
// above us gets 100 * 122 + 2048 = 14248. The size of the next frame is not considered, so that
// frame may pass the limit.
bool TVORPConnection::CanSend() const {
    if (State != VorpState::Connected) return false;
    const int own = OwnStatus();
    const int peer = PeerStatus;
    const double r = BytesReceived;
    const double s = BytesSent;
    if (own > peer) return s < r * 0.97 + 2048;
    if (own == peer) return s < r * 1.05 + 2048;
    return s < r / 100 * ((peer - own) * 10 + 102) + 2048;
}

bool TVORPConnection::SendBytes(const uint8_t* bytes, std::size_t count) {
    TcpSocket* socket = Socket();
    // A frame cut short would break the stream: all of it or nothing.
    if (!socket || !socket->IsConnected() || socket->PendingOutput() + count > TcpSocket::SendLimit)
        return false;
    return socket->Send(reinterpret_cast<const char*>(bytes), count) == count;
}

// State is set before the socket closes, so onDisconnect does not also log the connection as lost.
// ClientSocket is closed but not freed, because this can run inside its own onRead handler.
void TVORPConnection::CloseSocket() {
    if (State != VorpState::Closed) LogVorp("closed", "a bad answer or frame, or shutdown");
    State = VorpState::Closed;
    if (ClientSocket) ClientSocket->Close();
    if (tIncomingSocket* socket = std::exchange(ServerSocket, nullptr)) {
        socket->VorpConnection = nullptr;
        socket->Close();
    }
}

// The incoming socket is ending by itself, so the pointer is only dropped, not closed.
void TVORPConnection::SocketGone() {
    ServerSocket = nullptr;
    State = VorpState::Closed;
}

void TVORPConnection::OnSocketRead() {
    EventTime time(EV_VORPData);
    try {
        for (;;) {
            // Fetched anew on each pass, since handling the previous chunk may have dropped the
            // socket.
            TcpSocket* socket = Socket();
            if (!socket) break;
            const std::size_t count = socket->Receive(ReadBuffer, ReadChunk);
            if (count == 0) break;
            BytesReceived += uint32_t(count);
            std::string_view bytes(ReadBuffer, count);
            // Frames may follow the answer in the same read, so the rest goes straight on to
            // ReceiveFrames. After a refused answer the state is Closed and that step is skipped.
            if (State == VorpState::Handshaking) bytes = ReceiveAnswer(bytes);
            if (State == VorpState::Connected) ReceiveFrames(bytes);
            // A short read means the input is drained for now: 20000 waiting bytes can come as
            // 8192, 8192 and 3616.
            if (count < ReadChunk || State == VorpState::Closed) break;
        }
    } catch (...) {
    }
    LastReceive = Now();
}

std::string_view TVORPConnection::ReceiveAnswer(std::string_view bytes) {
    // The whole answer must come in one read.
    const std::size_t end = bytes.find(EndOfLine);
    if (end == std::string_view::npos || !bytes.starts_with(AnswerOk)) {
        CloseSocket();
        return {};
    }
    // The prefix contains no line end, so end is at least its length and the subtraction cannot
    // wrap. From "VORP OK 2 ADDRESS:PORT" this leaves "2 ADDRESS:PORT", with the version before
    // the blank.
    const std::string_view answer = bytes.substr(AnswerOk.size(), end - AnswerOk.size());
    const std::size_t blank = answer.find(' ');
    Version = uint16_t(StrToIntOrZero(answer.substr(0, blank)));
    Protocol = Branches.vorpProtocols ? Branches.vorpProtocols->FindVersion(Version) : nullptr;
    if (!Protocol) {
        CloseSocket();
        return {};
    }
    if (blank != std::string_view::npos) {
        const std::string_view seen = answer.substr(blank + 1, answer.find(':', blank) - blank - 1);
        // Only an address is taken as ours, and only when another peer agrees.
        if (IsDottedQuad(seen))
            ExternalAddressClaims.Hear(FormatAddressPadded(Address), std::string(seen));
    }
    State = VorpState::Connected;
    LogVorp("made", "version " + std::to_string(Version));
    return bytes.substr(end + EndOfLine.size());
}

// Received keeps counting from header to body, so ExpectedLength includes the header. With a
// header of 10 and a frame of 30, a read of 25 bytes completes the header and leaves Received at
// 25; the next read supplies the last 5.
void TVORPConnection::ReceiveFrames(std::string_view bytes) {
    const uint16_t header = Protocol->HeaderLength;
    while (!bytes.empty() && State == VorpState::Connected) {
        const std::size_t want = ReadingBody ? ExpectedLength : header;
        const std::size_t take = std::min<std::size_t>(want - Received, bytes.size());
        std::memcpy(Buffer.data() + Received, bytes.data(), take);
        Received = uint16_t(Received + take);
        bytes.remove_prefix(take);
        if (Received < want) break;
        if (ReadingBody) {
            QueueFrame();
            ReadingBody = false;
            Received = 0;
            continue;
        }
        ExpectedLength = Protocol->FrameLength(*this);
        ReadingBody = true;
        // A length within the header would leave no body to read, and one above Buffer's size
        // would make the copy run past its end. Closing also ends the loop through State.
        if (ExpectedLength <= header || ExpectedLength > Buffer.size()) CloseSocket();
    }
}

// Traffic is metered even when there is no message list. The bytes are copied because Buffer is
// reused for the next frame, and the message refers to the connection by CreationId rather than by
// pointer.
void TVORPConnection::QueueFrame() {
    // Kinds below the overlay's own count as download traffic.
    if (Protocol->FrameKind(*this) < Vorp::KindNodeAddress)
        DownloadMeter.Add(ExpectedLength);
    else
        MessagesInMeter.Add(ExpectedLength);
    if (!Branches.vorpMessages) return;
    auto* message = new TVORPMessage;
    message->Frame.assign(reinterpret_cast<const char*>(Buffer.data()), ExpectedLength);
    message->Protocol = Protocol;
    message->ConnectionId = CreationId;
    message->Source = Address;
    Branches.vorpMessages->Enqueue(message);
}
