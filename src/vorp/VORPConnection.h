#pragma once
// One overlay connection: opened by us to a node of the overlay node list, or accepted on
// the listening port after the peer's "VORP " line. After the handshake it cuts the byte
// stream into frames and queues them; it sends announcements only within its budget.
#include "core/Address.h"
#include "core/Data.h"
#include "gnutella/IncomingSocket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

class TcpSocket;
class TVorpProtocol;

enum class VorpState : uint8_t { New = 0, Handshaking = 1, Connected = 2, Closed = 3 };

class TVORPConnection : public TData, public tVorpSocketOwner {
public:
    static constexpr std::size_t ReadChunk = 8192;

    TVORPConnection();
    // Closes the socket: an outgoing one is freed, an incoming one is handed back closed.
    ~TVORPConnection() override;

    bool ReadingBody = false;
    uint16_t Received = 0;
    uint16_t ExpectedLength = 0;
    std::array<uint8_t, 4152> Buffer{};
    TAddressRecord Address;
    bool Incoming = false;
    uint16_t Version = 0;
    double CreatedAt = 0;
    uint16_t PeerStatus = 1;
    double LastReceive = 0;
    VorpState State = VorpState::New;
    std::unique_ptr<TcpSocket> ClientSocket;
    tIncomingSocket* ServerSocket = nullptr;
    TVorpProtocol* Protocol = nullptr;
    uint32_t BytesSent = 0;
    uint32_t BytesReceived = 0;

    // Dials Address; the handshake line goes out when the connection stands.
    void Open() override;
    // The send budget: what we sent against what we received and both network statuses.
    bool CanSend() const;
    // Sends the whole of bytes, or nothing when the socket has no room for all of them.
    bool SendBytes(const uint8_t* bytes, std::size_t count);
    // Ends the socket (of either direction) and marks the connection closed.
    void CloseSocket();
    // An info line: the connection made, lost or closed, and why.
    void LogVorp(const std::string& what, const std::string& reason) const;

    void OnSocketRead() override;
    void SocketGone() override;

private:
    void OnConnected();
    void Receive(std::string_view bytes);
    // The peer's answer to our line; the bytes after it.
    std::string_view ReceiveAnswer(std::string_view bytes);
    void ReceiveFrames(std::string_view bytes);
    void QueueFrame();
    TcpSocket* Socket() const;
};

// "VORP LOW HIGH PORT ADDRESS:PORT\r\n\r\n": our line towards a peer.
std::string VorpHandshakeLine(uint16_t lowest, uint16_t highest, int listenPort,
                              const TAddressRecord& peer);
