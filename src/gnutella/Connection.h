#pragma once
// A direct Gnutella connection (both directions) and the list of all of them.
#include "core/Address.h"
#include "gnutella/GnuDescriptor.h"
#include "platform/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QrpTable;
class TcpSocket;
class ZlibInflater;

enum class ConnectionState : uint8_t {
    New = 0,
    Connecting = 1,
    HandshakeSent = 2,
    AwaitingConfirm = 3,
    Connected = 4,
    Bad = 5,
    Closed = 6,
    Destroyed = 7
};

const char* ConnectionStateName(ConnectionState state);

class tConnection {
public:
    // Reads of one read event: at most this many, of this many bytes each.
    static constexpr int MaxReadsPerEvent = 10;
    static constexpr std::size_t ReadChunk = 8192;
    static constexpr int32_t FullRating = 110;

    tConnection();          // appends itself to the program's connection list
    virtual ~tConnection(); // SetState(Destroyed), leaves the list
    tConnection(const tConnection&) = delete;
    tConnection& operator=(const tConnection&) = delete;

    ConnectionState State = ConnectionState::New;
    double LastActivity = 0;
    std::string Address; // padded form; identifies the connection
    // Our own end of the connection, padded; empty until the socket is connected.
    std::string OwnAddress;
    int32_t Port = 0;
    std::string UserAgent;
    std::string ReceiveStream; // handshake block being assembled
    double ConnectedSince = 0;
    int32_t Rating = FullRating;
    int32_t Results = 0;
    int32_t Queries = 0;
    // The last time the socket took bytes from us.
    double LastSent = 0;
    // Texts of our own queries sent on this connection, with when they were sent last.
    std::unordered_map<std::string, double> QueryTextsSent;
    // The peer's answer to our CONNECT said "X-Ultrapeer: True".
    bool PeerIsUltrapeer = false;
    // The query routing table that the peer has from us; none before the first.
    std::shared_ptr<const QrpTable> QrpSent;

    virtual std::string GetDirection() const = 0; // "Incoming" or "Outgoing"
    virtual void OnSocketRead();
    virtual void SendPong(const TGuid& id, uint8_t ttl);
    virtual void SendPing();
    virtual void SendBuffer(const char* bytes, size_t count) = 0;

    void SendBuffer(std::string_view bytes) { SendBuffer(bytes.data(), bytes.size()); }
    // reason: why a connection closes, for the log.
    void SetState(ConnectionState state, const char* reason = "");
    bool IsOutgoing() const { return GetDirection() == "Outgoing"; }

    // The byte parser: what the peer sent (inflated when its stream is compressed), read
    // according to State.
    void ParseBytes(std::string_view bytes);
    // A ping that only the peer sees; keeps an idle connection alive.
    void SendKeepAlive();
    // A compressed stream holds bytes that the last read event left uninflated.
    bool HasPendingInput() const;

protected:
    // Takes at most max bytes of what arrived on the socket.
    virtual std::size_t ReceiveRaw(char* buffer, std::size_t max) = 0;
    // A descriptor goes whole or not at all: what the socket does not take at once waits
    // for FlushUnsent; while it waits, or when it does not fit behind the socket's output,
    // the send fails.
    void SendOn(TcpSocket* socket, const char* bytes, std::size_t count);
    // The socket has room again.
    void FlushUnsent(TcpSocket* socket);

private:
    std::string_view NextInput();
    std::size_t ParseHandshake(std::string_view bytes);
    void FrameDescriptors(std::string_view bytes);
    void FailHandshake();

    GnuDescriptorFramer framer_;
    std::unique_ptr<ZlibInflater> inflater_;
    // The last inflate filled its output: the inflater may hold more.
    bool inflaterFull_ = false;
    std::string unsent_;
};

class tPresentConnections {
public:
    std::vector<tConnection*> Items; // creation order

    int CountConnected() const;
    bool IncomingBelowLimit() const;
    tConnection* FindByAddress(std::string_view address) const;
    tConnection* FindByAddressRecord(const TAddressRecord& address) const;
    void CleanUp();
    void CloseAll();
    void KeepUp(); // the "Connections" process
    // Frees every connection, last first, whatever the application state.
    void FreeAll();

private:
    const char* FreeReason(const tConnection& connection) const;
    // Of two connections to one node, the one to free, or none while that cannot be told yet.
    const tConnection* SecondConnection(const tConnection& connection) const;
    void TryNextNode();
    void ServeConnected();
};

// The program's connection list; none before start-up creates it.
extern tPresentConnections* PresentConnections;
