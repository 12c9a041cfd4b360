// Running out of descriptors: the listening socket accepts again once some are free, and
// peers never take the reserve.
#include "platform/Descriptors.h"

#include "WaitUntil.h"
#include "platform/TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int WaitMs = 5000;

// A client socket made before the table fills, connected later without a new descriptor.
int UnconnectedClient() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void ConnectTo(int client, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

class DescriptorsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        server.onAccept = [this](std::unique_ptr<TcpSocket> s) {
            accepted.push_back(std::move(s));
        };
        ASSERT_TRUE(server.Listen(0));
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        for (int fd : held)
            ::close(fd);
        for (int fd : clients)
            ::close(fd);
    }
    // Takes every descriptor below a soft limit a few above the highest in use.
    void FillTable() {
        const int probe = ::dup(0);
        ::close(probe);
        rlimit low = saved;
        low.rlim_cur = rlim_t(probe + 8);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        for (int fd; (fd = ::dup(0)) >= 0;)
            held.push_back(fd);
    }

    rlimit saved{};
    TcpServer server;
    std::vector<std::unique_ptr<TcpSocket>> accepted;
    std::vector<int> held;
    std::vector<int> clients;
};
} // namespace

TEST_F(DescriptorsTest, ListeningSocketAcceptsAgainOnceDescriptorsAreFree) {
    clients.push_back(UnconnectedClient());
    FillTable();
    ConnectTo(clients[0], server.ServerPort());
    EXPECT_FALSE(WaitUntil([&] { return !accepted.empty(); }, 300)) << "no descriptor to accept";

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int fd : held)
        ::close(fd);
    held.clear();
    EXPECT_TRUE(WaitUntil([&] { return accepted.size() == 1; }, WaitMs)) << "the waiting peer";
    clients.push_back(UnconnectedClient());
    ConnectTo(clients[1], server.ServerPort());
    EXPECT_TRUE(WaitUntil([&] { return accepted.size() == 2; }, WaitMs)) << "a new peer";
}

TEST_F(DescriptorsTest, PeersStopShortOfTheReserve) {
    const int probe = ::dup(0);
    ::close(probe);
    rlimit low = saved;
    low.rlim_cur = rlim_t(probe + DescriptorReserve + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Each peer costs two descriptors here, its client end and the accepted one: 20 fit
    // below the reserve.
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        clients.push_back(UnconnectedClient());
        ASSERT_GE(clients.back(), 0);
        ConnectTo(clients.back(), server.ServerPort());
        const std::size_t before = accepted.size();
        char byte = 0;
        const bool closed = WaitUntil(
            [&] { return accepted.size() > before || ::recv(clients.back(), &byte, 1, 0) == 0; },
            WaitMs);
        ASSERT_TRUE(closed) << i;
        refused += accepted.size() == before;
    }
    EXPECT_GT(accepted.size(), 0u);
    EXPECT_LE(accepted.size(), 20u);
    EXPECT_EQ(int(accepted.size()) + refused, 30);
}
