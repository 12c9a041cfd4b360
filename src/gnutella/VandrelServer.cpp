/*
 * Accepts peers' connections and hands each admitted socket to a new tIncomingSocket. Open
 * installs the accept handler before listening; Close, which the destructor also calls, removes it
 * again.
 */
#include "gnutella/VandrelServer.h"

#include "core/Format.h"
#include "core/Globals.h"
#include "gnutella/EventTime.h"
#include "gnutella/IncomingSocket.h"

tVandrelServer* VandrelServer = nullptr;

tVandrelServer::tVandrelServer(int port) : port_(port) {}

tVandrelServer::~tVandrelServer() {
    Close();
}

bool tVandrelServer::Open() {
    server_.onAccept = [this](std::unique_ptr<TcpSocket> socket) { OnAccept(std::move(socket)); };
    return server_.Listen(uint16_t(port_));
}

void tVandrelServer::Close() {
    // The handler captures this object, so it is detached before the socket closes.
    server_.onAccept = nullptr;
    if (server_.IsListening()) server_.Close();
}

// While the program is not running, a peer is refused by closing its socket at once.
void tVandrelServer::OnAccept(std::unique_ptr<TcpSocket> socket) {
    EventTime time(EV_Server);
    if (ApplicationState != ApplicationStates::Running || !PresentIncomingSockets) return;
    if (!PresentIncomingSockets->MayAccept(PadAddress(socket->RemoteAddress()))) return;
    // The new object is not kept or deleted here. An exception from its constructor costs that one
    // connection and does not reach the server's accept callback.
    try {
        new tIncomingSocket(std::move(socket));
    } catch (...) {
    }
}

std::string PortInUseMessage(int port) {
    return "Vandrel cannot start\r\rVandrel is already running \ror port " + std::to_string(port) +
           " is in use\rby another program.\rIf Vandrel is not running,\rclose all programs, "
           "start\rVandrel again and change the port";
}
