#pragma once
// A non-blocking TCP socket driven by the event loop.
//
// Handlers run from the event loop, never from inside a call on the socket, except that Close()
// runs onDisconnect at once. A handler may close or destroy the socket. onDisconnect runs once
// per connection: when the peer closes, the connection breaks, or Close() ends a socket that
// was connecting or connected. A connect that fails reports onError only.
#include "platform/SocketEvents.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;
class QTcpSocket;

// Codes handed to onError: the classic socket error numbers that the connection logic tells
// apart. Anything else is Other.
namespace SocketError {
constexpr int Other = 1;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int HostNotFound = 11001;
} // namespace SocketError

class TcpSocket final : private SocketEventSource {
public:
    // Output that may wait in the socket before Send accepts nothing more.
    static constexpr size_t SendLimit = 64 * 1024;
    // Input held for the reader; beyond it the peer waits, as with a kernel buffer.
    static constexpr size_t ReceiveLimit = 256 * 1024;
    // Small sends are gathered up to this many bytes and go to the system together, in one
    // call, when the event loop next runs: a node that forwards many small messages would
    // otherwise make one system call for each.
    static constexpr size_t GatherLimit = 16 * 1024;

    TcpSocket();
    // Takes over a connected descriptor from the listening socket.
    explicit TcpSocket(intptr_t acceptedDescriptor);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    std::function<void()> onConnect;
    std::function<void()> onRead;
    std::function<void()> onDisconnect;
    std::function<void(int code)> onError;
    // Pending output dropped: room for more Send.
    std::function<void()> onWritten;

    // Opens a connection to a dotted IPv4 address, from BindAddress() when one is set; names
    // are not looked up. A socket still open is closed first.
    void Connect(const std::string& host, uint16_t port);
    // Queues at most what keeps PendingOutput() within SendLimit; returns the bytes taken.
    // What is taken leaves in the order sent: small sends together from the event loop,
    // larger ones at once.
    size_t Send(const char* data, size_t size);
    size_t SendText(std::string_view text) { return Send(text.data(), text.size()); }
    // Send's common case, without its call: joins sends already gathered while they have
    // room. False when Send has to decide.
    bool GatherMore(const char* data, size_t size) {
        if (gathered_.empty() || gathered_.size() + size > GatherLimit || !IsConnected())
            return false;
        gathered_.append(data, size);
        return true;
    }
    // Takes at most max bytes of what has arrived.
    size_t Receive(char* buffer, size_t max);
    size_t BytesAvailable() const;
    size_t PendingOutput() const;
    // Hands pending output to the system to deliver, then closes.
    void Close();
    // Bounds what the system buffers for this connection each way, so that a peer that
    // stops reading leaves little sent in vain. On an open socket only.
    void LimitSystemBuffers(int bytes);

    const std::string& RemoteAddress() const { return remoteAddress_; }
    uint16_t RemotePort() const { return remotePort_; }
    const std::string& LocalAddress() const { return localAddress_; }
    uint16_t LocalPort() const { return localPort_; }
    bool IsConnected() const { return socket_ && open_ && connected_ && established_; }

    // Hands the gathered sends of this socket, or of every socket, to the system now, as
    // the event loop would next: for a run of work that has just produced output. What the
    // system does not take waits in the queue.
    void SendGathered();
    static void SendAllGathered();
    static bool AnyGathered();
    // The gathered sends wait for a SendAllGathered that the caller makes soon, instead of
    // leaving when the event loop next runs: for the scheduler, which first handles input
    // that is already waiting.
    static void HoldGathered();

private:
    bool PollEntry(pollfd& entry) const override;
    void Attach(QTcpSocket* socket);
    void Release();
    void Post(QTcpSocket* socket, std::function<void()> work);
    void RememberAddresses();
    void SendWithoutDelay();
    void OnConnected();
    void OnDisconnected();
    void OnError(int qtError);
    void FailConnect(int code);
    void ScheduleRead();
    size_t SendNow(const char* data, size_t size);

    QTcpSocket* socket_ = nullptr;
    QObject* receiver_ = nullptr; // child of socket_ that owns our signal connections
    bool open_ = false;           // from Connect or accept until the end is reported
    bool connected_ = false;
    bool readScheduled_ = false;
    // The Qt socket's state is ConnectedState: kept from its state signal, as Send asks
    // for every descriptor.
    bool established_ = false;
    std::string gathered_;
    std::string remoteAddress_;
    std::string localAddress_;
    uint16_t remotePort_ = 0;
    uint16_t localPort_ = 0;
    // Expires with the object, so that a handler that destroyed it is noticed.
    std::shared_ptr<char> alive_;
};
