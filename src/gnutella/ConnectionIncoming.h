#pragma once
// A Gnutella connection that a peer opened to our listening port.
#include "gnutella/Connection.h"

#include <string_view>

class tIncomingSocket;

class tConnectionIncoming : public tConnection {
public:
    tConnectionIncoming() = default;
    // Clears the socket's back reference and closes the socket.
    ~tConnectionIncoming() override;

    // The accepted socket; none once it is gone.
    tIncomingSocket* Socket = nullptr;

    std::string GetDirection() const override { return "Incoming"; }
    void SendBuffer(const char* bytes, size_t count) override;
    using tConnection::SendBuffer;
    // The socket has room again.
    void OnSocketWritten();

protected:
    std::size_t ReceiveRaw(char* buffer, std::size_t max) override;
};

// The listening server classified the socket's first data as a 0.4 CONNECT: we answer
// and are connected at once.
tConnectionIncoming* AcceptIncoming04(tIncomingSocket& socket);
// A 0.6 CONNECT (request holds the peer's block): we answer 200 and wait for the peer's
// confirmation.
tConnectionIncoming* AcceptIncoming06(tIncomingSocket& socket, std::string_view request);
