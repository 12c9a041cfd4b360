/*
 * Accepts TCP connections through a Qt listener and passes them to onAccept, wrapped in a
 * TcpSocket. Listen makes a new listener each time and Close gives it up, so one server can listen
 * again. The listener may outlive its server, and a cleared owner pointer tells it so.
 */
#include "platform/TcpServer.h"

#include "platform/Bind.h"

#include <QTcpServer>
#include <unistd.h>

class TcpServer::Listener : public QTcpServer, private SocketEventSource {
public:
    explicit Listener(TcpServer* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }

    bool PollEntry(pollfd& entry) const override {
        if (!owner_ || !isListening()) return false;
        entry.fd = int(socketDescriptor());
        entry.events = POLLIN;
        return entry.fd >= 0;
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (!owner_) {
            ::close(int(descriptor));
            return;
        }
        // The socket owns the descriptor from here, so returning without a handler destroys it and
        // closes the connection.
        auto socket = std::make_unique<TcpSocket>(intptr_t(descriptor));
        if (!owner_->onAccept) return;
        // A copy, since the handler may replace itself or destroy the server.
        const auto handler = owner_->onAccept;
        handler(std::move(socket));
    }

private:
    TcpServer* owner_;
};

TcpServer::~TcpServer() {
    Close();
}

bool TcpServer::Listen(uint16_t port) {
    Close();
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!BindAddress().empty()) address.setAddress(QString::fromStdString(BindAddress()));
    listener_ = new Listener(this);
    if (listener_->listen(address, port)) return true;
    Close();
    return false;
}

// The listener may be inside its own accept call, so it goes later.
void TcpServer::Close() {
    if (!listener_) return;
    // Deletion waits for the event loop, by when the server may be gone, so the pointer to it is
    // cleared first.
    listener_->Detach();
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
}

bool TcpServer::IsListening() const {
    return listener_ && listener_->isListening();
}

uint16_t TcpServer::ServerPort() const {
    return listener_ ? listener_->serverPort() : 0;
}
