/*
 * Provides the base for tests of the connection layer. NetworkTest sets the global objects and
 * hooks up around each test, with the program clock fixed at BaseTime. PeerEnd and
 * ScriptedListener play the remote side over real loopback sockets: callbacks collect bytes and
 * flags, and the Wait functions poll them until a condition holds or WaitMs runs out.
 * ScriptedConnection replaces the socket with two strings, for tests that need no network at all.
 * The functions between them build, split and compare descriptors.
 */
#pragma once
// A node's connection layer on loopback with a recording node cache, scripted peers that
// the tests drive byte by byte, and connection objects without a socket.
#include "QueueDrain.h"
#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/TestApplication.h"
#include "gnutella/Connection.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnutellaNetwork.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/NodeReports.h"
#include "gnutella/VandrelServer.h"
#include "platform/Bind.h"
#include "platform/Clock.h"
#include "platform/TcpServer.h"
#include "platform/TcpSocket.h"
#include "platform/WaitUntil.h"
#include "web/DataVandrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr int WaitMs = 5000;
inline const double BaseTime = Clock::Encode(2026, 6, 1, 12);

// Converts to the unit of the program clock, so the result can be added to BaseTime.
inline double Seconds(double s) {
    return s * Clock::OneSecond;
}

// One end of a loopback connection that a test scripts.
class PeerEnd {
public:
    explicit PeerEnd(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) { Watch(); }
    PeerEnd() : socket_(std::make_unique<TcpSocket>()) { Watch(); }

    void Connect(uint16_t port) { socket_->Connect("127.0.0.1", port); }
    // False also when the socket took just part of the bytes; the rest is not sent later.
    bool Send(std::string_view bytes) { return socket_->SendText(bytes) == bytes.size(); }
    void Close() { socket_->Close(); }
    // Searches everything received since the start and consumes nothing, so a text that arrived
    // earlier satisfies a later wait at once. Clear received to wait for a repeat.
    bool WaitFor(std::string_view text) {
        return WaitUntil([&] { return received.find(text) != std::string::npos; }, WaitMs);
    }
    bool WaitForBytes(std::size_t count) {
        return WaitUntil([&] { return received.size() >= count; }, WaitMs);
    }
    bool WaitClosed() {
        return WaitUntil([&] { return closed; }, WaitMs);
    }

    std::string received;
    bool connected = false;
    bool closed = false;

private:
    // The callbacks hold this pointer, so a PeerEnd must stay at one address for its whole life;
    // ScriptedListener keeps its peers behind unique_ptr for that reason.
    void Watch() {
        socket_->onConnect = [this] { connected = true; };
        socket_->onRead = [this] {
            char buffer[4096];
            // Reads until nothing is left, so one notification is enough for any amount of waiting
            // data.
            while (std::size_t n = socket_->Receive(buffer, sizeof buffer))
                received.append(buffer, n);
        };
        socket_->onDisconnect = [this] { closed = true; };
        socket_->onError = [this](int) { closed = true; };
    }

    // Declared last and therefore destroyed first, while the fields that its callbacks write still
    // exist.
    std::unique_ptr<TcpSocket> socket_;
};

// A peer that our node dials.
class ScriptedListener {
public:
    ScriptedListener() {
        server_.onAccept = [this](std::unique_ptr<TcpSocket> socket) {
            peers.push_back(std::make_unique<PeerEnd>(std::move(socket)));
        };
        // Port 0 lets the system choose a free port, which Port() then reports.
        EXPECT_TRUE(server_.Listen(0));
    }
    uint16_t Port() const { return server_.ServerPort(); }
    // The first peer that connected, once it has sent its whole CONNECT block.
    PeerEnd* AwaitConnectBlock() {
        const bool arrived = WaitUntil(
            [&] {
                return !peers.empty() && peers[0]->received.find("\r\n\r\n") != std::string::npos;
            },
            WaitMs);
        // Null after a timeout. The object stays owned by peers, so the pointer is valid as long
        // as the listener keeps that entry.
        return arrived ? peers[0].get() : nullptr;
    }

    std::vector<std::unique_ptr<PeerEnd>> peers;

private:
    // Destroyed before peers, so no accept callback can reach a list that is already gone.
    TcpServer server_;
};

// A connection without a socket: reads come from input, sends go to sent.
class ScriptedConnection : public tConnection {
public:
    explicit ScriptedConnection(std::string direction = "Outgoing")
        : direction_(std::move(direction)) {}
    // Sets the state here because the overrides of this class still apply; in the base destructor
    // virtual calls would no longer reach them.
    ~ScriptedConnection() override { SetState(ConnectionState::Destroyed); }

    std::string GetDirection() const override { return direction_; }
    // Overriding one overload hides the others of the base class, so the using line below brings
    // them back.
    void SendBuffer(const char* bytes, size_t count) override { sent.append(bytes, count); }
    using tConnection::SendBuffer;

    std::string input;
    std::string sent;

protected:
    // Hands out at most max bytes and keeps the rest for the next read, so input longer than the
    // caller's buffer arrives in pieces. Empty input reads as 0.
    std::size_t ReceiveRaw(char* buffer, std::size_t max) override {
        const std::size_t count = std::min(max, input.size());
        std::memcpy(buffer, input.data(), count);
        input.erase(0, count);
        return count;
    }

private:
    std::string direction_;
};

inline bool WellFormedAddress(const std::string& text) {
    int groups = 0, digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return groups == 3 && digits > 0;
}

// The descriptors of a stream, whole ones only.
inline std::vector<std::string> SplitDescriptors(std::string_view stream) {
    GnuDescriptorFramer framer;
    framer.Feed(stream);
    std::vector<std::string> out;
    while (auto d = framer.Next())
        out.emplace_back(*d);
    return out;
}

// Equal apart from TTL and hops, which the inbound queue may adjust.
inline bool SameDescriptor(std::string a, std::string b) {
    // Texts too short to hold a header are compared as they are, since blanking the two bytes
    // would write past their end.
    if (a.size() < GnuHeaderSize || b.size() < GnuHeaderSize) return a == b;
    for (std::string* d : {&a, &b})
        (*d)[GnuTtlOffset] = (*d)[GnuHopsOffset] = 0;
    return a == b;
}

inline std::string QueryDescriptor(std::string_view text) {
    // The NUL is added as a character because a string literal would end at it. Each call takes a
    // new GUID, so two queries with the same text are not duplicates of each other.
    std::string payload = "\x80";
    payload += '\0';
    payload += text;
    payload += '\0';
    return BuildDescriptor(NewGuid(), GnuQuery, 5, 1, payload);
}

// The application exists before members that own sockets.
class NetworkTest : public ApplicationTest {
protected:
    // The bind address comes first so that sockets opened later stay on loopback, and the root is
    // in place before the connections start. The last call discards descriptors that an earlier
    // test left in the queue.
    void SetUp() override {
        ASSERT_TRUE(SetBindAddress("127.0.0.1"));
        SetNow(BaseTime);
        root = new TDataVandrel;
        root->ListenPort = 6346;
        root->ExternalAddress = "127.000.000.001";
        Branches.root = root;
        StartGnutellaConnections();
        PresentIncomingSockets = new tPresentIncomingSockets;
        ApplicationState = ApplicationStates::Running;
        NodeHooks = {};
        NodeHooks.reportSuccess = [this](const std::string& a) { successes.push_back(a); };
        NodeHooks.reportFailure = [this](const std::string& a) { failures.push_back(a); };
        NodeHooks.reportConnectedPeriod = [this](const std::string& a, int, bool, double) {
            periods.push_back(a);
        };
        NodeHooks.seeNode = [this](const std::string& a, int port) { seen.emplace_back(a, port); };
        // Reads the member at each call, so a test can change acceptAddresses while connections
        // are running.
        NodeHooks.isAcceptable = [this](const std::string&) { return acceptAddresses; };
        NodeHooks.isWellFormed = WellFormedAddress;
        TakeEnqueuedDescriptors();
    }

    void TearDown() override {
        // Connections and server stop before the hooks are cleared, since the hooks write into
        // this object. The root is taken out of Branches before it is deleted, so the global does
        // not point to freed memory.
        StopGnutellaConnections();
        StopListeningServer();
        NodeHooks = {};
        OnUploadRequest = nullptr;
        Branches.root = nullptr;
        delete root;
        ApplicationState = ApplicationStates::Starting;
        SetBindAddress("");
        // Lets closed sockets go.
        WaitUntil([] { return false; }, 20);
    }

    // Our listening server on a port the system picks.
    uint16_t StartServer() {
        const int configured = root->ListenPort;
        // The server reads the port from the root, so it is 0 just for the start. Afterwards the
        // configured 6346 is back, and the real port is the return value.
        root->ListenPort = 0;
        StartListeningServer();
        root->ListenPort = configured;
        return VandrelServer->Port();
    }

    int Count(ConnectionState state) const {
        return int(std::count_if(PresentConnections->Items.begin(), PresentConnections->Items.end(),
                                 [&](const tConnection* c) { return c->State == state; }));
    }

    TDataVandrel* root = nullptr;
    bool acceptAddresses = true;
    std::vector<std::string> successes, failures, periods;
    std::vector<std::pair<std::string, int>> seen;
};
