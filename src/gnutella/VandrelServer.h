#pragma once
// The listening socket: everything peers open towards us arrives here and becomes a
// tIncomingSocket, classified by its first data.
#include "platform/TcpServer.h"

#include <cstdint>
#include <memory>
#include <string>

class tVandrelServer {
public:
    explicit tVandrelServer(int port);
    ~tVandrelServer();
    tVandrelServer(const tVandrelServer&) = delete;
    tVandrelServer& operator=(const tVandrelServer&) = delete;

    // False when the port cannot be opened (another program holds it).
    bool Open();
    // Detaches the accept handler and closes the listening socket.
    void Close();
    bool IsListening() const { return server_.IsListening(); }
    // The port listened on (the one the system picked when the setting is 0).
    uint16_t Port() const { return server_.ServerPort(); }

private:
    void OnAccept(std::unique_ptr<TcpSocket> socket);

    TcpServer server_;
    int port_;
};

// The program's listening server; none before start-up creates it.
extern tVandrelServer* VandrelServer;

// Shown when the listening port is taken; the program ends after it.
std::string PortInUseMessage(int port);
