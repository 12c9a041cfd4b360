#pragma once
// A socket that a peer opened to our listening port, and the list of all of them. The
// first data the peer sends decides who owns the socket: a Gnutella connection, an upload or
// an overlay connection; anything else is closed without a reply.
#include "gnutella/UploadRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TcpSocket;
class tConnectionIncoming;

enum class SocketKind : uint8_t {
    Unclassified = 0,
    Gnutella = 1,
    Upload = 2,
    Vorp = 3,
    Closing = 4 // set by the destructor
};

// What the first bytes of an accepted socket ask for, judged by those bytes alone.
enum class FirstReadKind : uint8_t {
    NeedMore, // a beginning of one of the openings, no more
    Vorp,
    Gnutella04,
    Gnutella06,
    FileRequest, // "GET /get/" or "GET /uri-res/"
    Refuse
};

struct FirstRead {
    FirstReadKind kind = FirstReadKind::Refuse;
    // What the owner reads: up to the first NUL, and cut after the first character of the
    // first "\r\n\r\n".
    std::string_view text;
};

FirstRead ClassifyFirstRead(std::string_view received);

// What an upload that owns a socket hears from it.
class tUploadSocketOwner {
public:
    // The peer sent too much after its request, or (socketGone) the socket object goes
    // away and must be forgotten.
    virtual void StopRequest(bool socketGone) = 0;

protected:
    ~tUploadSocketOwner() = default;
};

// What an overlay connection that owns a socket hears from it.
class tVorpSocketOwner {
public:
    virtual void OnSocketRead() = 0;
    // The socket object goes away and must be forgotten.
    virtual void SocketGone() = 0;

protected:
    ~tVorpSocketOwner() = default;
};

class tIncomingSocket {
public:
    // The shared receive buffer of every accepted socket.
    static constexpr std::size_t ReceiveBufferSize = 16390;
    // Bytes an upload's peer may send after its request before the upload stops.
    static constexpr int32_t MaxDiscardedBytes = 5120;

    // Appends itself to the program's incoming-socket list.
    explicit tIncomingSocket(std::unique_ptr<TcpSocket> socket);
    // Leaves the list; the owner is told, the connection ends.
    ~tIncomingSocket();
    tIncomingSocket(const tIncomingSocket&) = delete;
    tIncomingSocket& operator=(const tIncomingSocket&) = delete;

    double LastActivity = 0;
    double Accepted = 0;
    SocketKind Kind = SocketKind::Unclassified;
    tConnectionIncoming* GnutellaConnection = nullptr;
    tUploadSocketOwner* Upload = nullptr;
    tVorpSocketOwner* VorpConnection = nullptr;
    int32_t DiscardedBytes = 0;
    std::unique_ptr<TcpSocket> Socket;

    std::string RemotePaddedAddress() const;
    std::string RemoteDottedAddress() const;
    int RemotePort() const;

    // Ends the connection and frees this object.
    void Close();
    // Not yet owned by a connection that finished its handshake, or by an upload.
    bool Pending() const;

private:
    void OnRead();
    void Classify();
    void DiscardBytes();
    void Settle();

    std::string address_;  // padded, kept for the pending count after the socket is gone
    bool counted_ = false; // in the pending count of its address

    // Expires with the object, so that a call that freed it is noticed.
    std::shared_ptr<char> alive_;
};

// Hands a parsed file request to the uploads: true when an upload took the socket (and set
// its Upload), false when the socket is to be closed. Unset: every request is closed.
extern std::function<bool(tIncomingSocket&, const UploadRequest&)> OnUploadRequest;
// Hands a "VORP " first line to the overlay: true when an overlay connection took the socket
// (and set its VorpConnection), false when the socket is to be closed. Unset: closed.
extern std::function<bool(tIncomingSocket&, std::string_view line)> OnVorpHandshake;

class tPresentIncomingSockets {
public:
    static constexpr int64_t UnclassifiedIdleMs = 45000;
    static constexpr int64_t IdleMs = 90000;
    // A socket that trickles keeps itself from looking idle: its first line and headers
    // must be complete within this time of the accept, whatever arrives.
    static constexpr int64_t HandshakeMs = 30000;
    // Pending sockets of one address; a further one is closed at its accept.
    static constexpr int MaxPendingPerAddress = 4;

    tPresentIncomingSockets() = default;
    ~tPresentIncomingSockets();
    tPresentIncomingSockets(const tPresentIncomingSockets&) = delete;
    tPresentIncomingSockets& operator=(const tPresentIncomingSockets&) = delete;

    std::vector<tIncomingSocket*> Items; // creation order

    // Frees sockets idle too long: 45 seconds without an owner, 90 seconds with one; and
    // those still pending 30 seconds after their accept.
    void ReapIdleSockets();
    // Frees every socket, from the first.
    void FreeAll();
    // False when the address holds its share of pending sockets already.
    bool MayAccept(const std::string& paddedAddress) const;

private:
    friend class tIncomingSocket;
    std::unordered_map<std::string, int> pendingByAddress_;
};

// The program's incoming-socket list; none before start-up creates it.
extern tPresentIncomingSockets* PresentIncomingSockets;
