/*
 * Dials a peer and starts the handshake. Open ties the socket's events to this object and begins
 * to connect; OnConnect then sends the CONNECT block and moves to HandshakeSent, and arriving data
 * goes to OnSocketRead. A disconnect closes the connection at any stage, an error only before
 * Connected.
 */
#include "gnutella/ConnectionOutgoing.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/EventTime.h"
#include "gnutella/HandshakeBlock.h"
#include "platform/TcpSocket.h"
#include "web/DataVandrel.h"

tConnectionOutgoing::~tConnectionOutgoing() {
    SetState(ConnectionState::Destroyed);
    if (!Socket) return;
    // The handlers capture this, so they are cleared before Close, which could otherwise call into
    // an object that is being destroyed.
    Socket->onConnect = nullptr;
    Socket->onRead = nullptr;
    Socket->onDisconnect = nullptr;
    Socket->onError = nullptr;
    Socket->onWritten = nullptr;
    // An exception that leaves a destructor would end the program.
    try {
        Socket->Close();
    } catch (...) {
    }
}

void tConnectionOutgoing::Open(const std::string& paddedAddress, int port) {
    const tConnection* existing =
        PresentConnections ? PresentConnections->FindByAddress(paddedAddress) : nullptr;
    // The search may return this very object, which is no duplicate. A real duplicate is refused
    // before Address, Port or Socket is set.
    if (existing && existing != this) {
        SetState(ConnectionState::Closed);
        return;
    }
    LastActivity = Now();
    Address = paddedAddress;
    Port = port;
    SetState(ConnectionState::Connecting);
    Socket = std::make_unique<TcpSocket>();
    // The handlers are in place before Connect starts, so that no event is missed.
    Socket->onConnect = [this] { OnConnect(); };
    Socket->onRead = [this] { OnSocketRead(); };
    Socket->onDisconnect = [this] { OnDisconnect(); };
    Socket->onError = [this](int) { OnError(); };
    Socket->onWritten = [this] { FlushUnsent(Socket.get()); };
    Socket->Connect(UnpadAddress(paddedAddress), uint16_t(port));
}

void tConnectionOutgoing::OnConnect() {
    EventTime time(EV_SocketEvents);
    SetState(ConnectionState::Connecting);
    LastActivity = Now();
    OwnAddress = PadAddress(Socket->LocalAddress());
    ConnectBlockFields fields;
    // Without a root the block is built with our own addresses and listening port left at their
    // defaults.
    if (const TDataVandrel* root = Branches.root) {
        fields.ownPaddedAddress = root->ExternalAddress;
        fields.ownDottedAddress = UnpadAddress(root->ExternalAddress);
        fields.listenPort = root->ListenPort;
    }
    fields.peerDottedAddress = Socket->RemoteAddress();
    fields.queryRouting = true;
    SendBuffer(BuildConnectBlock(fields));
    SetState(ConnectionState::HandshakeSent);
    LastActivity = Now();
}

void tConnectionOutgoing::OnDisconnect() {
    EventTime time(EV_SocketEvents);
    SetState(ConnectionState::Closed, "closed by the peer");
}

void tConnectionOutgoing::OnError() {
    EventTime time(EV_SocketEvents);
    if (State != ConnectionState::Connected) SetState(ConnectionState::Closed, "cannot connect");
}

void tConnectionOutgoing::SendBuffer(const char* bytes, size_t count) {
    SendOn(Socket.get(), bytes, count);
}

std::size_t tConnectionOutgoing::ReceiveRaw(char* buffer, std::size_t max) {
    return Socket ? Socket->Receive(buffer, max) : 0;
}
