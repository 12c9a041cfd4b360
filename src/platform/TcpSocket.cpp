#include "platform/TcpSocket.h"

#include "platform/Bind.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// How long a closed socket may keep delivering its last output.
constexpr int LingerMilliseconds = 30000;

int ErrorCode(int qtError) {
    switch (QAbstractSocket::SocketError(qtError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return SocketError::ConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return SocketError::TimedOut;
    case QAbstractSocket::HostNotFoundError:
        return SocketError::HostNotFound;
    case QAbstractSocket::AddressInUseError:
        return SocketError::AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return SocketError::AddressNotAvailable;
    default:
        return SocketError::Other;
    }
}

// The sockets that gathered sends, and one timer that hands them all to the system when
// the event loop next runs.
class GatheringSockets {
public:
    void Add(TcpSocket* socket) {
        sockets_.push_back(socket);
        if (!timer_) {
            timer_ = new QTimer(QCoreApplication::instance());
            timer_->setSingleShot(true);
            QObject::connect(timer_, &QTimer::timeout, [this] { SendAll(); });
        }
        if (!timer_->isActive()) timer_->start(0);
    }
    void Remove(TcpSocket* socket) { std::erase(sockets_, socket); }
    bool Any() const { return !sockets_.empty(); }
    // The sends wait for the next SendAll; a send gathered meanwhile starts the timer again.
    void Hold() {
        if (timer_) timer_->stop();
    }
    void SendAll() {
        // Taken out first: each one would look for itself in the list as it sends.
        std::vector<TcpSocket*> sockets;
        sockets.swap(sockets_);
        for (TcpSocket* socket : sockets)
            socket->SendGathered();
        if (timer_) timer_->stop();
    }

private:
    std::vector<TcpSocket*> sockets_;
    QPointer<QTimer> timer_;
};

GatheringSockets& Gathering() {
    static GatheringSockets gathering;
    return gathering;
}

bool ParseIPv4(const std::string& text, QHostAddress& address) {
    return address.setAddress(QString::fromStdString(text)) &&
           address.protocol() == QAbstractSocket::IPv4Protocol;
}

std::string DottedText(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return (isIPv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

// Runs a copy of the handler, which may replace itself or destroy its owner; false when the
// owner died meanwhile.
template <class... Args>
bool Run(const std::shared_ptr<char>& alive, const std::function<void(Args...)>& handler,
         Args... args) {
    if (!handler) return true;
    const std::weak_ptr<char> watch = alive;
    const auto copy = handler;
    copy(args...);
    return !watch.expired();
}
} // namespace

TcpSocket::TcpSocket() : alive_(std::make_shared<char>()) {}

TcpSocket::TcpSocket(intptr_t acceptedDescriptor) : TcpSocket() {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(qintptr(acceptedDescriptor))) {
        delete socket;
        ::close(int(acceptedDescriptor));
        return;
    }
    Attach(socket);
    open_ = connected_ = true;
    RememberAddresses();
    SendWithoutDelay();
}

TcpSocket::~TcpSocket() {
    alive_.reset();
    Release();
}

void TcpSocket::Attach(QTcpSocket* socket) {
    socket_ = socket;
    receiver_ = new QObject(socket);
    socket->setReadBufferSize(ReceiveLimit);
    established_ = socket->state() == QAbstractSocket::ConnectedState;
    QObject::connect(socket, &QAbstractSocket::stateChanged, receiver_,
                     [this](QAbstractSocket::SocketState state) {
                         established_ = state == QAbstractSocket::ConnectedState;
                     });
    QObject::connect(socket, &QTcpSocket::connected, receiver_, [this] { OnConnected(); });
    QObject::connect(socket, &QTcpSocket::readyRead, receiver_, [this] { Run(alive_, onRead); });
    QObject::connect(socket, &QTcpSocket::disconnected, receiver_, [this] { OnDisconnected(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, receiver_,
                     [this](QAbstractSocket::SocketError error) { OnError(error); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, receiver_,
                     [this] { Run(alive_, onWritten); });
}

// Drops our handlers; output already queued still goes out, within the linger time.
void TcpSocket::Release() {
    SendGathered();
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    readScheduled_ = false;
    established_ = false;
    if (!socket) return;
    QObject::disconnect(socket, nullptr, receiver_, nullptr);
    receiver_ = nullptr;
    if (socket->state() == QAbstractSocket::ConnectedState) socket->flush();
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(LingerMilliseconds, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

// Runs work from the event loop, unless this object or its current socket is gone by then.
void TcpSocket::Post(QTcpSocket* socket, std::function<void()> work) {
    const std::weak_ptr<char> watch = alive_;
    QMetaObject::invokeMethod(
        receiver_,
        [this, socket, watch, work = std::move(work)] {
            if (watch.expired() || socket_ != socket) return;
            work();
        },
        Qt::QueuedConnection);
}

void TcpSocket::Connect(const std::string& host, uint16_t port) {
    if (socket_) {
        const std::weak_ptr<char> watch = alive_;
        Close();
        if (watch.expired()) return;
    }
    open_ = true;
    connected_ = false;
    remoteAddress_ = host;
    remotePort_ = port;
    localAddress_.clear();
    localPort_ = 0;

    // The socket reports what happens inside connectToHost itself only through its state, so
    // our handlers are attached afterwards and such outcomes are posted.
    auto* socket = new QTcpSocket;
    // Peers are reached directly; asking the system for a proxy cost about 1 ms a connect.
    socket->setProxy(QNetworkProxy::NoProxy);
    QHostAddress address;
    QHostAddress local;
    if (!ParseIPv4(host, address)) {
        Attach(socket);
        Post(socket, [this] { FailConnect(SocketError::HostNotFound); });
        return;
    }
    if (!BindAddress().empty() && !(ParseIPv4(BindAddress(), local) && socket->bind(local, 0))) {
        const int code = ErrorCode(socket->error());
        Attach(socket);
        Post(socket, [this, code] { FailConnect(code); });
        return;
    }
    socket->connectToHost(address, port);
    Attach(socket);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        Post(socket, [this] { OnConnected(); });
    } else if (socket->state() == QAbstractSocket::UnconnectedState) {
        const int code = ErrorCode(socket->error());
        Post(socket, [this, code] { FailConnect(code); });
    }
}

void TcpSocket::RememberAddresses() {
    remoteAddress_ = DottedText(socket_->peerAddress());
    remotePort_ = socket_->peerPort();
    localAddress_ = DottedText(socket_->localAddress());
    localPort_ = socket_->localPort();
}

void TcpSocket::OnConnected() {
    connected_ = true;
    RememberAddresses();
    SendWithoutDelay();
    Run(alive_, onConnect);
}

void TcpSocket::OnDisconnected() {
    // What the peer sent last reaches the reader before the disconnect, while it takes some.
    QTcpSocket* socket = socket_;
    while (onRead && socket->bytesAvailable() > 0) {
        const qint64 before = socket->bytesAvailable();
        if (!Run(alive_, onRead) || socket_ != socket) return;
        if (socket->bytesAvailable() >= before) break;
    }
    if (!open_) return;
    open_ = false;
    Run(alive_, onDisconnect);
}

void TcpSocket::OnError(int qtError) {
    if (qtError == QAbstractSocket::RemoteHostClosedError) return; // the disconnect reports it
    const int code = ErrorCode(qtError);
    if (!connected_) {
        FailConnect(code);
        return;
    }
    Run(alive_, onError, code);
}

void TcpSocket::FailConnect(int code) {
    if (!open_) return;
    open_ = false;
    Run(alive_, onError, code);
}

void TcpSocket::ScheduleRead() {
    if (readScheduled_) return;
    readScheduled_ = true;
    Post(socket_, [this] {
        readScheduled_ = false;
        if (BytesAvailable() > 0) Run(alive_, onRead);
    });
}

size_t TcpSocket::Send(const char* data, size_t size) {
    if (!IsConnected() || size == 0) return 0;
    // Gathered only while nothing waits in the queue, so that the order holds; while some
    // is gathered, the queue is empty.
    if (gathered_.size() + size <= GatherLimit &&
        (!gathered_.empty() || socket_->bytesToWrite() == 0)) {
        if (gathered_.empty()) Gathering().Add(this);
        gathered_.append(data, size);
        return size;
    }
    SendGathered();
    return SendNow(data, size);
}

void TcpSocket::SendAllGathered() {
    Gathering().SendAll();
}

bool TcpSocket::AnyGathered() {
    return Gathering().Any();
}

void TcpSocket::HoldGathered() {
    Gathering().Hold();
}

void TcpSocket::SendGathered() {
    if (gathered_.empty()) return;
    Gathering().Remove(this);
    // Also from Close, which has already marked the socket closed.
    if (socket_ && established_) SendNow(gathered_.data(), gathered_.size());
    gathered_.clear();
}

size_t TcpSocket::SendNow(const char* data, size_t size) {
    const size_t pending = size_t(socket_->bytesToWrite());
    if (pending >= SendLimit) return 0;
    // With nothing queued, the system takes at once what fits in its own buffer, as with a
    // plain non-blocking socket; only the rest waits in the queue for the event loop. A
    // failure here shows again when the queue is written, and is reported from there.
    size_t direct = 0;
    if (pending == 0) {
        const ssize_t taken =
            ::send(int(socket_->socketDescriptor()), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (taken > 0) direct = size_t(taken);
        if (direct == size) return size;
    }
    const qint64 written =
        socket_->write(data + direct, qint64(std::min(size - direct, SendLimit - pending)));
    return direct + (written > 0 ? size_t(written) : 0);
}

size_t TcpSocket::Receive(char* buffer, size_t max) {
    if (!socket_ || max == 0) return 0;
    const qint64 taken = socket_->read(buffer, qint64(max));
    // A read that fails ends the connection without a state signal.
    established_ = socket_->state() == QAbstractSocket::ConnectedState;
    if (taken <= 0) return 0;
    // As with a system socket, data left behind raises another read event.
    if (socket_->bytesAvailable() > 0) ScheduleRead();
    return size_t(taken);
}

size_t TcpSocket::BytesAvailable() const {
    return socket_ ? size_t(socket_->bytesAvailable()) : 0;
}

size_t TcpSocket::PendingOutput() const {
    if (!socket_) return 0;
    // Sends are gathered only while the queue is empty, and leave the gathering for it.
    return gathered_.empty() ? size_t(socket_->bytesToWrite()) : gathered_.size();
}

void TcpSocket::Close() {
    const bool wasOpen = open_;
    open_ = false;
    connected_ = false;
    Release();
    if (wasOpen) Run(alive_, onDisconnect);
}

// What the event loop would wake for: input while the reader's share is not full, the end
// of a connect, or room for output that waits.
bool TcpSocket::PollEntry(pollfd& entry) const {
    if (!socket_ || !open_) return false;
    entry.fd = int(socket_->socketDescriptor());
    if (entry.fd < 0) return false;
    entry.events = 0;
    if (socket_->state() == QAbstractSocket::ConnectingState) {
        entry.events = POLLOUT;
        return true;
    }
    if (size_t(socket_->bytesAvailable()) < ReceiveLimit) entry.events |= POLLIN;
    if (socket_->bytesToWrite() > 0 || !gathered_.empty()) entry.events |= POLLOUT;
    return entry.events != 0;
}

// Small sends are gathered here already; the system holding them back as well, until the
// peer acknowledges what went before, only adds a round trip.
void TcpSocket::SendWithoutDelay() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void TcpSocket::LimitSystemBuffers(int bytes) {
    const int fd = socket_ ? int(socket_->socketDescriptor()) : -1;
    if (fd < 0) return;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}
