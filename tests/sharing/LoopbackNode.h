#pragma once
// The sharing side of a node on 127.0.0.1: the data tree with the sharing drivers, a
// shared directory, the listening server with its classification, the Gnutella and upload
// lists, and a pump that runs the background steps while a test waits. Peers are raw
// sockets or curl processes, each from its own loopback address.
#include "SharingFixture.h"

#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnutellaNetwork.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/NodeReports.h"
#include "gnutella/VandrelServer.h"
#include "platform/Bind.h"
#include "platform/Clock.h"
#include "platform/TcpSocket.h"
#include "platform/WaitUntil.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/QrpLeaf.h"
#include "sharing/QueryResponder.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

constexpr int PeerWaitMs = 10000;

// One end of a loopback connection that a test scripts, opened from its own address.
class RawPeer {
public:
    RawPeer(const std::string& from, uint16_t port) {
        socket_.onConnect = [this] { connected = true; };
        socket_.onRead = [this] {
            if (!reading) return;
            char buffer[65536];
            while (std::size_t n = socket_.Receive(buffer, sizeof buffer))
                received.append(buffer, n);
        };
        socket_.onDisconnect = [this] { closed = true; };
        socket_.onError = [this](int) { closed = true; };
        const std::string previous = BindAddress();
        SetBindAddress(from);
        socket_.Connect("127.0.0.1", port);
        SetBindAddress(previous);
        EXPECT_TRUE(WaitUntil([this] { return connected || closed; }, PeerWaitMs));
    }

    bool Send(std::string_view bytes) { return socket_.SendText(bytes) == bytes.size(); }
    void Close() { socket_.Close(); }
    // Reading again takes what waited meanwhile.
    void SetReading(bool on) {
        reading = on;
        if (on && socket_.onRead) socket_.onRead();
    }
    bool WaitFor(std::size_t bytes) {
        return WaitUntil([&] { return received.size() >= bytes; }, PeerWaitMs);
    }
    bool WaitClosed(int ms = PeerWaitMs) {
        return WaitUntil([&] { return closed; }, ms);
    }

    std::string received;
    bool connected = false;
    bool closed = false;
    bool reading = true;

private:
    TcpSocket socket_;
};

struct CurlAnswer {
    int exitCode = -1;
    std::string head; // up to and including the blank line
    std::string body;
};

class LoopbackNodeTest : public SharingTest {
protected:
    LoopbackNodeTest() {
        EXPECT_TRUE(SetBindAddress("127.0.0.1"));
        // The meters count in 5-second buckets of the program's time: every test starts a
        // quarter of an hour after the last, so none sees another's traffic.
        static double clock = Clock::Encode(2026, 6, 1, 12);
        clock += 15 * 60 * Clock::OneSecond;
        SetNow(clock);
        StartDrivers();
        root->ExternalAddress = "127.000.000.001";
        root->NetworkStatus = 3;
        root->ServentId = NewGuid();
        root->ListenPort = 0;
        StartListeningServer();
        port = VandrelServer->Port();
        root->ListenPort = port;
        StartGnutellaConnections();
        StartUploadConnections();
        NodeHooks = {};
        NodeHooks.isAcceptable = [](const std::string&) { return true; };
        OnUploadRequest = HandUploadRequest;
        QueryResponder.Reset();
        QrpLeaf.Reset();
        ApplicationState = ApplicationStates::Running;
        std::filesystem::create_directories(ShareDir());
        TShare* added = nullptr;
        shares->AddShare(ShareDir(), true, false, &added);
        Branches.shares->PendingFiles.clear();
        pump_.setInterval(0);
        QObject::connect(&pump_, &QTimer::timeout, [this] { Pump(); });
        pump_.start();
    }

    ~LoopbackNodeTest() override {
        pump_.stop();
        StopUploadConnections();
        StopGnutellaConnections();
        StopListeningServer();
        OnUploadRequest = nullptr;
        IsDownloadingFrom = nullptr;
        NodeHooks = {};
        QueryResponder.Reset();
        QrpLeaf.Reset();
        ApplicationState = ApplicationStates::Starting;
        SetBindAddress("");
        // Lets closed sockets go.
        WaitUntil([] { return false; }, 20);
    }

    // The background steps that the tests need, a few of each per pass of the event loop.
    void Pump() {
        for (int i = 0; i < 8; ++i) {
            if (sending && PresentUploadConnections) PresentUploadConnections->SendStep();
            if (clearing && PresentUploadConnections) PresentUploadConnections->ClearIdleUploads();
            if (responding) {
                ProcessOneDescriptor();
                QueryResponder.Run();
            }
            if (routing) QrpLeaf.Run();
        }
    }

    std::string ShareDir() const { return Base() + "/Share"; }

    // A file of the share whose byte at position p is Pattern(p, seed), in the library.
    TSharedFile& AddFile(const std::string& name, std::size_t size, int seed = 0) {
        const std::string path = ShareDir() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << Content(size, seed);
        Rested(path);
        const uint32_t index = library->AddFile(path, "", 0);
        EXPECT_NE(index, 0u) << name;
        return *Branches.library->FindFileByIndex(index);
    }

    static std::string Content(std::size_t size, int seed = 0) {
        std::string bytes(size, '\0');
        for (std::size_t p = 0; p < size; ++p)
            bytes[p] = char((p * 7 + p / 251 + std::size_t(seed) * 13) & 0xff);
        return bytes;
    }

    // curl from the given loopback address, the answer's head and body apart.
    CurlAnswer Curl(const std::string& from, const std::string& urlPath,
                    const QStringList& extra = {}) {
        QProcess curl;
        QStringList args{"-s",
                         "-i",
                         "--path-as-is",
                         "--max-time",
                         "20",
                         "--interface",
                         QString::fromStdString(from)};
        args << extra
             << QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + urlPath);
        curl.start("curl", args);
        CurlAnswer answer;
        if (!WaitUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000)) {
            curl.kill();
            curl.waitForFinished(5000);
            return answer;
        }
        answer.exitCode = curl.exitCode();
        const QByteArray out = curl.readAllStandardOutput();
        const std::string text(out.constData(), std::size_t(out.size()));
        const std::size_t end = text.find("\r\n\r\n");
        answer.head = end == std::string::npos ? text : text.substr(0, end + 4);
        answer.body = end == std::string::npos ? std::string() : text.substr(end + 4);
        return answer;
    }

    std::string Url(const TSharedFile& file, const std::string& name) const {
        return "/get/" + std::to_string(file.FileIndex) + "/" + name;
    }

    std::size_t Uploads() const {
        return PresentUploadConnections ? PresentUploadConnections->Items.size() : 0;
    }

    uint16_t port = 0;
    bool sending = true;
    bool clearing = true;
    bool responding = false;
    bool routing = false;

private:
    QTimer pump_;
};
