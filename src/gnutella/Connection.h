#pragma once
// A direct Gnutella connection (both directions) and the list of all of them.
#include "core/Address.h"
#include "platform/Guid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

class tConnection {
public:
    tConnection();          // appends itself to the program's connection list
    virtual ~tConnection(); // SetState(Destroyed), leaves the list

    ConnectionState State = ConnectionState::New;
    double LastActivity = 0;
    std::string Address; // padded form; identifies the connection
    int32_t Port = 0;
    std::string UserAgent;
    std::string ReceiveStream; // handshake block or descriptor being assembled
    double ConnectedSince = 0;
    int32_t Rating = 110;
    int32_t Results = 0;
    int32_t Queries = 0;

    virtual std::string GetDirection() const = 0; // "Incoming" or "Outgoing"
    virtual void OnSocketRead();
    virtual void SendPong(const TGuid& id, uint8_t ttl);
    virtual void SendPing();
    virtual void SendBuffer(const char* bytes, size_t count) = 0;

    void SendBuffer(std::string_view bytes) { SendBuffer(bytes.data(), bytes.size()); }
    void SetState(ConnectionState state);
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
};

// The program's connection list; none before start-up creates it.
extern tPresentConnections* PresentConnections;
