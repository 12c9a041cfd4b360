/*
 * Turns an accepted socket into a Gnutella connection and answers the peer's CONNECT. Both accept
 * functions first link connection and socket, then send the reply through SendBuffer, which
 * reaches the network by way of that link. The two objects hold plain pointers to each other, and
 * the destructor clears both.
 */
#include "gnutella/ConnectionIncoming.h"

#include "core/Format.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/NodeReports.h"
#include "platform/TcpSocket.h"

#include <utility>

namespace {
tConnectionIncoming* CreateLinked(tIncomingSocket& socket) {
    auto* connection = new tConnectionIncoming;
    connection->Address = socket.RemotePaddedAddress();
    connection->Port = socket.RemotePort();
    if (socket.Socket) connection->OwnAddress = PadAddress(socket.Socket->LocalAddress());
    // Must be set before the accept functions call SendBuffer, which finds the platform socket
    // through it.
    connection->Socket = &socket;
    socket.GnutellaConnection = connection;
    return connection;
}

void ReportSuccess(const tConnection& connection) {
    if (NodeHooks.reportSuccess) NodeHooks.reportSuccess(connection.Address);
}
} // namespace

tConnectionIncoming::~tConnectionIncoming() {
    // The state changes first, while the socket link and this class's overrides still exist for
    // whatever SetState calls.
    SetState(ConnectionState::Destroyed);
    // Both links are cut before Close, so nothing that Close sets off can follow them back to this
    // dying connection.
    if (tIncomingSocket* socket = std::exchange(Socket, nullptr)) {
        socket->GnutellaConnection = nullptr;
        socket->Close();
    }
}

void tConnectionIncoming::SendBuffer(const char* bytes, size_t count) {
    SendOn(Socket ? Socket->Socket.get() : nullptr, bytes, count);
}

void tConnectionIncoming::OnSocketWritten() {
    FlushUnsent(Socket ? Socket->Socket.get() : nullptr);
}

std::size_t tConnectionIncoming::ReceiveRaw(char* buffer, std::size_t max) {
    return Socket ? Socket->Socket->Receive(buffer, max) : 0;
}

tConnectionIncoming* AcceptIncoming04(tIncomingSocket& socket) {
    tConnectionIncoming* connection = CreateLinked(socket);
    connection->UserAgent = UnknownAgent04;
    connection->SendBuffer(Plain04OkBlock);
    connection->SetState(ConnectionState::Connected);
    ReportSuccess(*connection);
    return connection;
}

tConnectionIncoming* AcceptIncoming06(tIncomingSocket& socket, std::string_view request) {
    tConnectionIncoming* connection = CreateLinked(socket);
    connection->SetState(ConnectionState::AwaitingConfirm);
    connection->UserAgent = UserAgentOf(HandshakeBlock::Parse(request), UnknownAgent06);
    connection->SendBuffer(BuildIncomingOkBlock(socket.RemoteDottedAddress()));
    // Reported while the state is still AwaitingConfirm: the request has been answered, but the
    // peer has not confirmed yet.
    ReportSuccess(*connection);
    return connection;
}
