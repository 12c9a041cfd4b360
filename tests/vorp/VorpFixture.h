#pragma once
// An overlay node in the test process: the branches of the overlay under a product node, the
// listening server on loopback handing "VORP " lines over, the shipped key table, and
// scripted peers that dial it from addresses of their own or answer its dials.
#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/TestApplication.h"
#include "gnutella/GnutellaNetwork.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/VandrelServer.h"
#include "platform/Bind.h"
#include "platform/Clock.h"
#include "platform/TcpServer.h"
#include "platform/TcpSocket.h"
#include "platform/WaitUntil.h"
#include "vorp/VORPConnection.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VORPNodeLst.h"
#include "vorp/VORPProtocolLst.h"
#include "vorp/VorpHandshake.h"
#include "vorp/VorpKeyTable.h"
#include "vorp/VorpProtocol.h"
#include "web/DataVandrel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr int WaitMs = 5000;
inline const double BaseTime = Clock::Encode(2026, 6, 1, 12);

inline std::string ShippedKeys() {
    return std::string(VANDREL_SOURCE_DIR) + "/data/vorp-keys.txt";
}

// A frame as a peer puts it on the wire: header, then the body enciphered.
inline std::string WireFrame(uint8_t kind, std::string_view body, int version = 2) {
    TVORPProtocol1 v1;
    TVORPProtocol2 v2;
    TVorpProtocol& protocol = version == 1 ? static_cast<TVorpProtocol&>(v1) : v2;
    const uint16_t total = uint16_t(4 + body.size());
    std::memcpy(VorpFrameBuffer.data() + 4, body.data(), body.size());
    protocol.EncryptBody(protocol.BuildHeader(kind, total), total);
    return std::string(reinterpret_cast<const char*>(VorpFrameBuffer.data()), total);
}

// The frames of a received stream, deciphered; a partial frame at the end is left out.
inline std::vector<std::string> ReadFrames(std::string_view stream) {
    std::vector<std::string> frames;
    TVORPProtocol1 protocol;
    while (stream.size() >= 4) {
        const uint16_t total = VorpHeaderLength(reinterpret_cast<const uint8_t*>(stream.data()));
        if (total < 4 || total > stream.size()) break;
        std::memcpy(VorpFrameBuffer.data(), stream.data(), total);
        protocol.DecryptBody(VorpFrameBuffer[3], total);
        frames.emplace_back(reinterpret_cast<const char*>(VorpFrameBuffer.data()), total);
        stream.remove_prefix(total);
    }
    return frames;
}

// One end of a loopback connection that a test scripts.
class Peer {
public:
    explicit Peer(std::unique_ptr<TcpSocket> socket) : socket_(std::move(socket)) { Watch(); }
    Peer() : socket_(std::make_unique<TcpSocket>()) { Watch(); }

    // Dials from the address given, so that every peer counts as another host.
    void Connect(const std::string& from, uint16_t port) {
        const std::string saved = BindAddress();
        SetBindAddress(from);
        socket_->Connect("127.0.0.1", port);
        SetBindAddress(saved);
        WaitUntil([&] { return connected || closed; }, WaitMs);
    }
    bool Send(std::string_view bytes) { return socket_->SendText(bytes) == bytes.size(); }
    bool WaitFor(std::string_view text) {
        return WaitUntil([&] { return received.find(text) != std::string::npos; }, WaitMs);
    }
    bool WaitClosed() {
        return WaitUntil([&] { return closed; }, WaitMs);
    }
    // The frames after the handshake answer.
    std::vector<std::string> Frames() const {
        const std::size_t end = received.find("\r\n\r\n");
        return ReadFrames(end == std::string::npos ? received : received.substr(end + 4));
    }

    std::string received;
    bool connected = false;
    bool closed = false;

private:
    void Watch() {
        socket_->onRead = [this] {
            char buffer[4096];
            while (std::size_t n = socket_->Receive(buffer, sizeof buffer))
                received.append(buffer, n);
        };
        socket_->onConnect = [this] { connected = true; };
        socket_->onDisconnect = [this] { closed = true; };
        socket_->onError = [this](int) { closed = true; };
    }

    std::unique_ptr<TcpSocket> socket_;
};

class VorpTest : public ApplicationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(VorpKeyTable::Load(ShippedKeys()));
        ASSERT_TRUE(SetBindAddress("127.0.0.1"));
        SetNow(BaseTime);
        root = new TDataVandrel;
        root->ListenPort = 6346;
        root->ExternalAddress = "127.000.000.001";
        root->NetworkStatus = 3;
        Branches.root = root;
        Branches.vorpProtocols = new TVORPProtocolLst;
        Branches.vorpConnections = new TVORPConnectionLst;
        Branches.vorpMessages = new TVORPMessageLst;
        Branches.vorpNodes = new TVORPNodeLst;
        PresentIncomingSockets = new tPresentIncomingSockets;
        OnVorpHandshake = HandVorpHandshake;
        ApplicationState = ApplicationStates::Running;
    }

    void TearDown() override {
        delete Branches.vorpConnections;
        StopListeningServer();
        delete Branches.vorpMessages;
        delete Branches.vorpNodes;
        delete Branches.vorpProtocols;
        Branches = FixedBranches{};
        OnVorpHandshake = nullptr;
        delete root;
        ApplicationState = ApplicationStates::Starting;
        SetBindAddress("");
        WaitUntil([] { return false; }, 20); // lets closed sockets go
    }

    uint16_t StartServer() {
        root->ListenPort = 0;
        StartListeningServer();
        root->ListenPort = VandrelServer->Port();
        return VandrelServer->Port();
    }

    // A peer that dialled our server from address `from` and sent its line.
    Peer& Dial(const std::string& from, const std::string& line) {
        peers.push_back(std::make_unique<Peer>());
        peers.back()->Connect(from, root->ListenPort);
        peers.back()->Send(line);
        return *peers.back();
    }

    // A peer from `from` whose connection we accepted with version 2 (or refused: null).
    Peer* Accepted(const std::string& from, int lowest = 1, int highest = 2) {
        Peer& peer = Dial(from, "VORP " + std::to_string(lowest) + " " + std::to_string(highest) +
                                    " 7000 127.000.000.001:" + std::to_string(root->ListenPort) +
                                    "\r\n\r\n");
        return peer.WaitFor("\r\n\r\n") && peer.received.starts_with("VORP OK ") ? &peer : nullptr;
    }

    TVORPConnection* Connection(int n) const {
        TData* c = Branches.vorpConnections->FirstChild;
        for (int i = 0; c && i < n; ++i)
            c = c->Next;
        return static_cast<TVORPConnection*>(c);
    }

    TDataVandrel* root = nullptr;
    std::vector<std::unique_ptr<Peer>> peers;
};

inline double Seconds(double s) {
    return s * Clock::OneSecond;
}
