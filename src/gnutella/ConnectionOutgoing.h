#pragma once
// A Gnutella connection that we open to a node of the cache.
#include "gnutella/Connection.h"
#include "platform/TcpSocket.h"

#include <memory>

class tConnectionOutgoing : public tConnection {
public:
    tConnectionOutgoing() = default;
    ~tConnectionOutgoing() override;

    // The client socket; none before Open.
    std::unique_ptr<TcpSocket> Socket;

    std::string GetDirection() const override { return "Outgoing"; }
    void SendBuffer(const char* bytes, size_t count) override;
    using tConnection::SendBuffer;

    // Dials the peer; a second connection to an address already in the list is Closed at
    // once instead.
    void Open(const std::string& paddedAddress, int port);

protected:
    std::size_t ReceiveRaw(char* buffer, std::size_t max) override;

private:
    void OnConnect();
    void OnDisconnect();
    void OnError();
};
