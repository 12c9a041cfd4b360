#pragma once
// A loopback HTTP peer for download connections: it reads each request up to the empty line,
// keeps it, and answers with what the test's reply function makes of it, then closes or
// keeps the connection open without a further byte (a stalled peer).
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <string>
#include <vector>

struct HttpReply {
    std::string bytes;
    bool close = true;
};

class TestHttpServer {
public:
    explicit TestHttpServer(std::function<HttpReply(const std::string& request)> reply)
        : reply_(std::move(reply)) {
        server_.listen(QHostAddress("127.0.0.1"), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    }

    uint16_t Port() const { return server_.serverPort(); }

    std::vector<std::string> requests;
    int connections = 0;

private:
    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections;
            auto* received = new std::string;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
                delete received;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll().toStdString());
                const size_t end = received->find("\r\n\r\n");
                if (end == std::string::npos) return;
                const std::string request = received->substr(0, end + 4);
                received->erase(0, end + 4);
                requests.push_back(request);
                const HttpReply reply = reply_(request);
                socket->write(reply.bytes.data(), qint64(reply.bytes.size()));
                if (reply.close) socket->disconnectFromHost();
            });
        }
    }

    QTcpServer server_;
    std::function<HttpReply(const std::string&)> reply_;
};

// The first offset of "Range: bytes=N-" in a request; 0 without one.
inline int32_t RangeStartOf(const std::string& request) {
    const size_t at = request.find("Range: bytes=");
    return at == std::string::npos ? 0 : std::stoi(request.substr(at + 13));
}

// File bytes whose value follows their offset.
inline std::string PatternBytes(int64_t offset, int64_t count) {
    std::string bytes(size_t(count), '\0');
    for (int64_t i = 0; i < count; ++i)
        bytes[size_t(i)] = char((offset + i) % 251);
    return bytes;
}
