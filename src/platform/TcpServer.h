#pragma once
// The listening socket. Every accepted connection is handed over as a TcpSocket; a handler
// may close or destroy the server.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/TcpSocket.h"

class TcpServer {
public:
    TcpServer() = default;
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Without a handler an accepted connection is closed at once.
    std::function<void(std::unique_ptr<TcpSocket>)> onAccept;

    // Listens on BindAddress() when one is set, else on every IPv4 address; port 0 picks one.
    bool Listen(uint16_t port);
    void Close();
    bool IsListening() const;
    uint16_t ServerPort() const;

private:
    class Listener;
    Listener* listener_ = nullptr;
};
