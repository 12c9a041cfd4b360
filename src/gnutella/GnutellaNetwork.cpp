/*
 * Creates and frees the network's global objects. The start functions keep an object that already
 * exists, and the stop functions accept a missing one, so either can be called twice.
 */
#include "gnutella/GnutellaNetwork.h"

#include "core/Branches.h"
#include "core/UserIO.h"
#include "gnutella/Connection.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/VandrelServer.h"
#include "web/DataVandrel.h"

#include <utility>

void StartListeningServer() {
    if (!PresentIncomingSockets) PresentIncomingSockets = new tPresentIncomingSockets;
    if (VandrelServer) return;
    const int port = Branches.root ? Branches.root->ListenPort : 0;
    VandrelServer = new tVandrelServer(port);
    if (!VandrelServer->Open())
        FatalError(PortInUseMessage(port), "port " + std::to_string(port) + " is in use");
}

void StartGnutellaConnections() {
    if (!PresentConnections) PresentConnections = new tPresentConnections;
}

void StopGnutellaConnections() {
    if (!PresentConnections) return;
    PresentConnections->FreeAll();
    // The global is null before the destructor runs, so code called from there finds no
    // half-destroyed list.
    delete std::exchange(PresentConnections, nullptr);
}

void StopListeningServer() {
    // Sockets and server are both shut down before either object is deleted.
    if (PresentIncomingSockets) PresentIncomingSockets->FreeAll();
    if (VandrelServer) VandrelServer->Close();
    delete std::exchange(PresentIncomingSockets, nullptr);
    delete std::exchange(VandrelServer, nullptr);
}
