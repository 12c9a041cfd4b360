#include "TestApplication.h"
#include "core/VdBackground.h"
#include "platform/Bind.h"
#include "platform/TcpServer.h"
#include "platform/TcpSocket.h"
#include "platform/WaitUntil.h"

#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The node's end is a program socket that the scheduler's process answers on; the peer is
// a plain system socket, so that the test sees exactly what has left the node and when.
class SliceSendsTest : public ApplicationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetBindAddress("127.0.0.1"));
        server.onAccept = [this](std::unique_ptr<TcpSocket> socket) { node = std::move(socket); };
        ASSERT_TRUE(server.Listen(0));
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.ServerPort());
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        ASSERT_TRUE(WaitUntil([this] { return node && node->IsConnected(); }, 5000));

        // Ticks only when the test asks, or when a slice asks for the next one.
        controller.SetPercApplicTime(98);
        controller.SetInterval(100000);
        controller.SetDuration(2);
        answer.onExecute = [this] {
            char buffer[64];
            const size_t n = node->Receive(buffer, sizeof buffer);
            if (n == 0) {
                controller.ReportNoWork();
                return;
            }
            node->SendText("ack" + std::string(buffer, n));
        };
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        SetBindAddress("");
    }

    void PeerSends(const std::string& text) {
        ASSERT_EQ(::send(peer, text.data(), text.size(), 0), ssize_t(text.size()));
    }
    // What has reached the peer by now, without waiting.
    std::string Arrived() {
        char buffer[256];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    // Lets the event loop take in what the peer sent, no slice running.
    void NodeReceives(size_t count) {
        ASSERT_TRUE(WaitUntil([&] { return node->BytesAvailable() >= count; }, 5000));
    }
    // The window's budget counts from the controller's start: a slice needs time behind it.
    void Tick() {
        QThread::msleep(5);
        controller.TimerTick();
    }

    TcpServer server;
    std::unique_ptr<TcpSocket> node;
    int peer = -1;
    TVDBackgroundController controller;
    TVDBackgroundProcess answer{"Answer", &controller};
};
} // namespace

TEST_F(SliceSendsTest, AnAnswerLeavesWhenItsSliceEndsWithNoInputWaiting) {
    PeerSends("1");
    NodeReceives(1);
    Tick();
    EXPECT_EQ(Arrived(), "ack1");
}

TEST_F(SliceSendsTest, AnswersWaitForInputThatWaitsAndLeaveTogether) {
    PeerSends("1");
    NodeReceives(1);
    PeerSends("2"); // in the system's buffer, not yet read by the event loop
    Tick();
    EXPECT_EQ(Arrived(), "") << "held for the input that waits";

    // The event loop reads the 2 and the slice that the scheduler asked for answers it: the
    // first answer, held until then, leaves with the second, in order.
    std::string arrived;
    ASSERT_TRUE(WaitUntil(
        [&] {
            arrived += Arrived();
            return arrived.size() >= 8;
        },
        5000));
    EXPECT_EQ(arrived, "ack1ack2");
}

TEST_F(SliceSendsTest, HeldAnswersLeaveAfterAMillisecondWhateverWaits) {
    PeerSends("1");
    NodeReceives(1);
    PeerSends("2");
    answer.onExecute = [this] {
        char buffer[64];
        if (const size_t n = node->Receive(buffer, sizeof buffer))
            node->SendText("ack" + std::string(buffer, n));
        // Work all slice long, and never a turn of the event loop: the 2 keeps waiting.
    };
    Tick();
    EXPECT_EQ(Arrived(), "");
    Tick();
    EXPECT_EQ(Arrived(), "ack1");
}
