#pragma once
// A socket that a peer opened to our listening port, and the list of all of them. The
// first data the peer sends decides who owns the socket: a Gnutella connection, an upload or
// an overlay connection; anything else is closed without a reply.
#include "gnutella/UploadRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

private:
    void OnRead();
    void Classify();
    void DiscardUploadBytes();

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

    tPresentIncomingSockets() = default;
    ~tPresentIncomingSockets();
    tPresentIncomingSockets(const tPresentIncomingSockets&) = delete;
    tPresentIncomingSockets& operator=(const tPresentIncomingSockets&) = delete;

    std::vector<tIncomingSocket*> Items; // creation order

    // Frees sockets idle too long: 45 seconds without an owner, 90 seconds with one.
    void ReapIdleSockets();
    // Frees every socket, from the first.
    void FreeAll();
};

// The program's incoming-socket list; none before start-up creates it.
extern tPresentIncomingSockets* PresentIncomingSockets;
