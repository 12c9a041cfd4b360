/*
 * Drives TcpSocket and TcpServer over loopback, with both ends in the test's own thread. Handlers
 * run while WaitUntil or qWait turns the event loop, so a test sets its handlers, starts something
 * and then waits for a flag or count that they change; Close is the exception and runs the
 * disconnect handler itself. The fixture sets the bind address before it listens and keeps
 * accepted sockets in order of arrival, so accepted.back() is the peer of the latest connection.
 * Long streams are numbered by PatternByte, so the receiver can check each byte from its position
 * alone.
 */
#include "platform/TcpSocket.h"

#include "FreePort.h"
#include "WaitUntil.h"
#include "platform/Bind.h"
#include "platform/TcpServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// An upper limit in milliseconds; a wait ends as soon as its condition holds.
constexpr int WaitMs = 5000;

// The byte at a position of the stream, computed alike by sender and receiver. Without the shifted
// part the pattern would repeat every 256 bytes; with it, position 0 gives 0 and position 2048
// gives 1, so lost or swapped blocks are noticed.
char PatternByte(uint64_t index) {
    return char((index * 131 + (index >> 11)) & 0xFF);
}

// A port on which nothing listens.
uint16_t ClosedPort() {
    TcpServer probe;
    EXPECT_TRUE(probe.Listen(0));
    // The port is read while the probe still listens, and the close then leaves it without a
    // listener.
    const uint16_t port = probe.ServerPort();
    probe.Close();
    return port;
}

void ReadAllInto(TcpSocket& socket, std::string& into) {
    char buffer[4096];
    // Receive returns 0 once nothing is waiting, which ends the loop. The buffer may be filled
    // many times in one call.
    while (size_t n = socket.Receive(buffer, sizeof buffer))
        into.append(buffer, n);
}

struct Counts {
    int connects = 0, disconnects = 0, errors = 0;
    int lastError = 0;

    // Replaces these three handlers of the socket, so a test that needs its own sets it
    // afterwards. The handlers keep a pointer to this object, which therefore must not move while
    // they can run.
    void Watch(TcpSocket& socket) {
        socket.onConnect = [this] { ++connects; };
        socket.onDisconnect = [this] { ++disconnects; };
        socket.onError = [this](int code) {
            ++errors;
            lastError = code;
        };
    }
};

class TcpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before Listen, because the server listens on the address that is set at that time.
        ASSERT_TRUE(SetBindAddress("127.0.0.1"));
        server.onAccept = [this](std::unique_ptr<TcpSocket> socket) {
            // The handler owns the socket it is given; without the move into the vector the
            // connection would end with the handler.
            accepted.push_back(std::move(socket));
        };
        ASSERT_TRUE(server.Listen(0));
    }
    // The bind address belongs to the process and not to the fixture, so it must not carry over
    // into the next test.
    void TearDown() override { SetBindAddress(""); }

    // Connects client to the server and waits until both ends are up.
    void Connect(TcpSocket& client) {
        // Earlier connections stay in the vector, so the wait looks for growth and not for a fixed
        // size.
        const size_t before = accepted.size();
        bool connected = false;
        // The handler already set is kept and called from the temporary one, so counts made by
        // Watch stay right.
        auto previous = client.onConnect;
        client.onConnect = [&] {
            connected = true;
            if (previous) previous();
        };
        client.Connect("127.0.0.1", server.ServerPort());
        // The client can be connected before the server has handed over its end, so both are
        // waited for.
        const bool up = WaitUntil([&] { return connected && accepted.size() > before; }, WaitMs);
        // Put back before the assertion, which may return from here. The temporary handler refers
        // to local variables and must not outlive this call.
        client.onConnect = previous;
        ASSERT_TRUE(up);
    }

    TcpServer server;
    std::vector<std::unique_ptr<TcpSocket>> accepted;
};
} // namespace

TEST_F(TcpSocketTest, ConnectsExchangesDataAndSeesThePeerClose) {
    TcpSocket client;
    Counts counts;
    counts.Watch(client);
    client.Connect("127.0.0.1", server.ServerPort());
    EXPECT_EQ(counts.connects, 0) << "handlers run from the event loop";
    ASSERT_TRUE(WaitUntil([&] { return counts.connects == 1 && !accepted.empty(); }, WaitMs));
    // Refers to the socket and not to the vector's element, so it stays valid when the vector
    // grows.
    TcpSocket& peer = *accepted[0];

    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(peer.IsConnected());
    EXPECT_EQ(client.LocalAddress(), "127.0.0.1");
    EXPECT_EQ(client.RemotePort(), server.ServerPort());
    EXPECT_EQ(peer.RemoteAddress(), "127.0.0.1");
    // Each end's remote port is the other end's local port.
    EXPECT_EQ(peer.RemotePort(), client.LocalPort());

    std::string atPeer, atClient;
    peer.onRead = [&] { ReadAllInto(peer, atPeer); };
    client.onRead = [&] { ReadAllInto(client, atClient); };
    EXPECT_EQ(client.SendText("GNUTELLA CONNECT/0.6\r\n\r\n"), 24u);
    // TCP may deliver the text in pieces, so the wait is for all 24 bytes and not for the first
    // read.
    ASSERT_TRUE(WaitUntil([&] { return atPeer.size() == 24; }, WaitMs));
    EXPECT_EQ(atPeer, "GNUTELLA CONNECT/0.6\r\n\r\n");

    // The peer answers and closes at once: the answer still arrives, then the disconnect,
    // with the addresses still known.
    std::string remoteAtDisconnect;
    // Takes the place of the handler set by Watch, so it has to count the disconnect itself.
    client.onDisconnect = [&] {
        ++counts.disconnects;
        remoteAtDisconnect = client.RemoteAddress();
    };
    peer.SendText("GNUTELLA OK\n\n");
    peer.Close();
    // Waits for the disconnect alone. That the answer is complete right after it shows that the
    // data was handed over first.
    ASSERT_TRUE(WaitUntil([&] { return counts.disconnects == 1; }, WaitMs));
    EXPECT_EQ(atClient, "GNUTELLA OK\n\n");
    EXPECT_EQ(remoteAtDisconnect, "127.0.0.1");
    EXPECT_FALSE(client.IsConnected());
    // A send on a closed socket takes nothing and returns 0; it raises no error, as the count
    // below confirms.
    EXPECT_EQ(client.SendText("late"), 0u);
    EXPECT_EQ(counts.errors, 0) << "a close by the peer is no error";
}

TEST_F(TcpSocketTest, FailedConnectReportsItsErrorOnly) {
    struct Case {
        const char* host;
        uint16_t port;
        int error;
    };
    // One address that refuses, one that is no valid IPv4 address, and a name. The last two are
    // known to be bad without any network traffic, yet their errors must also wait for the event
    // loop.
    const Case cases[] = {
        {"127.0.0.1", ClosedPort(), SocketError::ConnectionRefused},
        {"300.1.2.3", 6346, SocketError::HostNotFound},
        {"localhost", 6346, SocketError::HostNotFound}, // names are never looked up
    };
    for (const Case& c : cases) {
        TcpSocket client;
        Counts counts;
        counts.Watch(client);
        client.Connect(c.host, c.port);
        EXPECT_EQ(counts.errors, 0) << c.host << ": never inside Connect";
        ASSERT_TRUE(WaitUntil([&] { return counts.errors == 1; }, WaitMs)) << c.host;
        EXPECT_EQ(counts.lastError, c.error) << c.host;
        // The failure has already ended the attempt, so closing now has nothing to report and the
        // disconnect count stays 0.
        client.Close();
        // Leaves time for a late or second event before the counts are checked.
        QTest::qWait(50);
        EXPECT_EQ(counts.connects, 0) << c.host;
        EXPECT_EQ(counts.errors, 1) << c.host;
        EXPECT_EQ(counts.disconnects, 0) << c.host;
        EXPECT_FALSE(client.IsConnected()) << c.host;
    }
}

TEST_F(TcpSocketTest, APeerThatResetsTheConnectionLeavesNothingToSendTo) {
    // A plain socket as the peer, so that its close can reset the connection.
    const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.ServerPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection from the listening queue, so this blocking call returns
    // although the event loop is not running. The server's handler runs in the wait below.
    ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(WaitUntil([&] { return !accepted.empty(); }, WaitMs));
    TcpSocket& socket = *accepted[0];
    ASSERT_TRUE(socket.IsConnected());
    ASSERT_EQ(socket.SendText("before"), 6u);

    // Whatever handler reports the end, a send from it already finds the socket gone.
    bool ended = false;
    std::vector<size_t> sentInHandlers;
    // Used for both the disconnect and the error handler, since the test does not care which of
    // them reports the reset. Each call records what a send at that moment takes.
    const auto end = [&] {
        ended = true;
        sentInHandlers.push_back(socket.SendText("after"));
    };
    socket.onDisconnect = end;
    socket.onError = [&](int) { end(); };
    socket.onRead = [&] {
        char buffer[64];
        socket.Receive(buffer, sizeof buffer);
    };
    // Lingering switched on with a time of zero makes close() reset the connection instead of
    // ending it in the normal way.
    const linger reset{1, 0};
    ::setsockopt(raw, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(raw);
    ASSERT_TRUE(WaitUntil([&] { return ended; }, WaitMs));
    EXPECT_FALSE(socket.IsConnected());
    for (size_t sent : sentInHandlers)
        EXPECT_EQ(sent, 0u);
    // The socket stays dead after the handlers have returned, too.
    EXPECT_EQ(socket.SendText("later"), 0u);
}

TEST_F(TcpSocketTest, CloseRunsTheDisconnectHandlerAtOnceAndOnce) {
    TcpSocket client;
    Counts clientCounts;
    clientCounts.Watch(client);
    Connect(client);
    Counts peerCounts;
    peerCounts.Watch(*accepted[0]);

    client.Close();
    // There is no wait before this check, so the handler must have run inside Close.
    EXPECT_EQ(clientCounts.disconnects, 1);
    // A second close finds nothing to end and reports nothing.
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return peerCounts.disconnects == 1; }, WaitMs));
    // This end has already reported the disconnect caused by its peer, so its own close must not
    // report it again.
    accepted[0]->Close();
    QTest::qWait(50);
    EXPECT_EQ(clientCounts.disconnects, 1);
    EXPECT_EQ(peerCounts.disconnects, 1);
    EXPECT_EQ(clientCounts.errors + peerCounts.errors, 0);

    // A socket closed while it connects ends there too.
    TcpSocket connecting;
    Counts counts;
    counts.Watch(connecting);
    connecting.Connect("127.0.0.1", server.ServerPort());
    // The event loop has not run since Connect, so the outcome of the attempt is still open. Close
    // reports one disconnect, and neither a connect nor an error may follow.
    connecting.Close();
    EXPECT_EQ(counts.disconnects, 1);
    QTest::qWait(100);
    EXPECT_EQ(counts.connects + counts.errors, 0);
    EXPECT_EQ(counts.disconnects, 1);

    // And the socket can connect again afterwards.
    Connect(connecting);
    EXPECT_TRUE(connecting.IsConnected());
}

TEST_F(TcpSocketTest, HandlersMayCloseOrDestroyTheirOwnSocket) {
    // Closing from inside onRead.
    {
        TcpSocket client;
        Counts counts;
        counts.Watch(client);
        Connect(client);
        // Set after Connect and in place of nothing, so the counting handlers stay active and show
        // that the close is reported once.
        client.onRead = [&] { client.Close(); };
        accepted.back()->SendText("bye");
        ASSERT_TRUE(WaitUntil([&] { return counts.disconnects == 1; }, WaitMs));
        QTest::qWait(50);
        EXPECT_EQ(counts.disconnects, 1);
    }
    // Destroying from inside onRead while the last data is handed over before the disconnect.
    {
        auto client = std::make_unique<TcpSocket>();
        Connect(*client);
        int reads = 0;
        // The first call takes nothing, the second takes 'l', the third takes 'a' and destroys the
        // socket with seven of the nine bytes unread. Exactly three calls show that a socket that
        // has gone is not called again.
        client->onRead = [&] {
            // Reads nothing at first, then a byte at a time, and goes after the second.
            if (++reads == 1) return;
            char byte;
            client->Receive(&byte, 1);
            // The handler belongs to the socket, so after the reset it must not touch anything it
            // has captured.
            if (reads == 3) client.reset();
        };
        accepted.back()->SendText("last data");
        accepted.back()->Close();
        ASSERT_TRUE(WaitUntil([&] { return client == nullptr; }, WaitMs));
        QTest::qWait(50);
        EXPECT_EQ(reads, 3);
    }
    // Replacing the running handler, as a socket does that changes owner on its first data.
    {
        TcpSocket client;
        Connect(client);
        std::string seen;
        const std::string owner = "first owner";
        // The owner's name is captured by value, so it lives inside the handler. Reading it after
        // the assignment works only if the socket keeps the running handler alive until it
        // returns.
        client.onRead = [&, owner] {
            client.onRead = [&] { ReadAllInto(client, seen); };
            seen = owner;
        };
        accepted.back()->SendText("x");
        ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }, WaitMs));
        EXPECT_EQ(seen, "first owner");
        accepted.back()->SendText("y");
        // The first handler left "x" unread, so the new one has to deliver it ahead of "y".
        ASSERT_TRUE(WaitUntil([&] { return seen == "first ownerxy"; }, WaitMs)) << seen;
    }
    // Destroying from inside onConnect, onDisconnect and onError.
    {
        auto client = std::make_unique<TcpSocket>();
        // The reset is the last thing each of these handlers does, and a null pointer then shows
        // that it ran.
        client->onConnect = [&] { client.reset(); };
        client->Connect("127.0.0.1", server.ServerPort());
        ASSERT_TRUE(WaitUntil([&] { return client == nullptr; }, WaitMs));
    }
    {
        auto client = std::make_unique<TcpSocket>();
        Connect(*client);
        client->onDisconnect = [&] { client.reset(); };
        accepted.back()->Close();
        ASSERT_TRUE(WaitUntil([&] { return client == nullptr; }, WaitMs));
    }
    {
        auto client = std::make_unique<TcpSocket>();
        client->onError = [&](int) { client.reset(); };
        client->Connect("127.0.0.1", ClosedPort());
        ASSERT_TRUE(WaitUntil([&] { return client == nullptr; }, WaitMs));
    }
    // An accepted socket destroyed from its own onRead; the other end sees the close.
    {
        TcpSocket client;
        Counts counts;
        counts.Watch(client);
        Connect(client);
        // A reference to the vector's element, so that the reset clears the very pointer checked
        // below. It would dangle if another connection made the vector grow.
        std::unique_ptr<TcpSocket>& peer = accepted.back();
        peer->onRead = [&] { peer.reset(); };
        client.SendText("x");
        ASSERT_TRUE(WaitUntil([&] { return counts.disconnects == 1; }, WaitMs));
        EXPECT_EQ(peer, nullptr);
    }
    // Turns the loop once more, so that anything still posted for the destroyed sockets runs
    // within this test.
    QTest::qWait(50);
}

TEST_F(TcpSocketTest, ReceiveTakesAtMostWhatIsAskedAndTheRestRaisesFurtherReads) {
    TcpSocket client;
    Connect(client);
    std::string data(60000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = PatternByte(i);

    std::string received;
    int reads = 0;
    size_t largest = 0;
    size_t receivedAtDisconnect = 0;
    bool disconnected = false;
    // Reads just once per call on purpose, so that the rest stays behind and has to raise another
    // event.
    client.onRead = [&] {
        ++reads;
        char buffer[1000];
        const size_t n = client.Receive(buffer, sizeof buffer);
        largest = std::max(largest, n);
        received.append(buffer, n);
    };
    client.onDisconnect = [&] {
        disconnected = true;
        receivedAtDisconnect = received.size();
    };
    // Data left behind raises further read events while the peer stays connected.
    const size_t half = data.size() / 2;
    // Send returns how much it took; the later checks need the whole half to be taken in one call.
    ASSERT_EQ(accepted[0]->Send(data.data(), half), half);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == half; }, WaitMs)) << received.size();
    EXPECT_EQ(largest, 1000u);
    // 30000 bytes at no more than 1000 per call need at least 30 calls.
    EXPECT_GE(reads, 30);

    // Everything sent right before a close still goes out, and is read before the disconnect.
    ASSERT_EQ(accepted[0]->Send(data.data() + half, data.size() - half), data.size() - half);
    // Closed right after the send, before the event loop has run, so the output still has to go
    // out on its own.
    accepted[0]->Close();
    ASSERT_TRUE(WaitUntil([&] { return disconnected; }, WaitMs));
    // The amount was noted inside the disconnect handler, so data delivered after it would not be
    // counted.
    EXPECT_EQ(receivedAtDisconnect, data.size());
    EXPECT_TRUE(received == data);
    EXPECT_EQ(largest, 1000u);
}

namespace {
// Sends a numbered byte stream as fast as the socket takes it.
struct PatternSender {
    // Held by reference, so the socket has to exist for as long as the sender pumps.
    TcpSocket& socket;
    size_t total;
    size_t sent = 0;
    size_t peakPending = 0;
    // As large as the bound on pending output, so a single offer can fill an empty queue.
    std::vector<char> chunk = std::vector<char>(TcpSocket::SendLimit);

    // Offers chunks until everything is sent or the socket takes nothing. The chunk is built anew
    // from the current position each time, so after a partial take the next offer starts at the
    // first byte that was refused.
    void Pump() {
        while (sent < total) {
            const size_t want = std::min(chunk.size(), total - sent);
            for (size_t i = 0; i < want; ++i)
                chunk[i] = PatternByte(sent + i);
            const size_t taken = socket.Send(chunk.data(), want);
            // Measured after every offer, refused ones too, so the peak covers the moment when the
            // queue is full.
            peakPending = std::max(peakPending, socket.PendingOutput());
            if (taken == 0) break;
            sent += taken;
        }
    }
    // Offers data until nothing more is taken for a while: the peer's window and our bound
    // are full.
    void FillWhileThePeerSleeps() {
        QElapsedTimer elapsed, quiet;
        elapsed.start();
        quiet.start();
        size_t lastSent = 0;
        // Ends after 500 ms without progress, or after ten seconds in any case.
        while (elapsed.elapsed() < 10000 && quiet.elapsed() < 500) {
            Pump();
            if (sent != lastSent) {
                lastSent = sent;
                quiet.restart();
            }
            // The event loop has to run so that queued bytes can move into the system's buffers
            // and make room for more.
            QTest::qWait(10);
        }
    }
};

// Checks that the stream arrives complete and in order.
struct PatternReceiver {
    size_t received = 0;
    // Empty while all is well; an optional keeps this apart from a mismatch at position 0.
    std::optional<size_t> firstMismatch;

    void Read(TcpSocket& socket) {
        char buffer[16384];
        while (size_t n = socket.Receive(buffer, sizeof buffer)) {
            // Comparing stops at the first mismatch, but counting goes on, so a test that waits
            // for the total still ends and can report the position.
            for (size_t i = 0; i < n && !firstMismatch; ++i)
                if (buffer[i] != PatternByte(received + i)) firstMismatch = received + i;
            received += n;
        }
    }
};
} // namespace

TEST_F(TcpSocketTest, SendIsBoundedWhileThePeerDoesNotRead) {
    TcpSocket client;
    Connect(client);
    TcpSocket& peer = *accepted[0];
    PatternSender sender{client, 32u << 20};

    sender.FillWhileThePeerSleeps();
    // Of the 32 MB offered, less than 16 MB may be taken while nobody reads: both sockets' queues
    // and the system's buffers have to fit in that.
    EXPECT_LT(sender.sent, size_t(16u << 20));
    EXPECT_GE(sender.sent, TcpSocket::SendLimit);
    EXPECT_LE(sender.peakPending, TcpSocket::SendLimit);
    // Has to hold for the next check: with the queue exactly full, even one byte more is refused.
    ASSERT_EQ(client.PendingOutput(), TcpSocket::SendLimit);
    EXPECT_EQ(client.Send(sender.chunk.data(), 1), 0u);
    // The receiving end is bounded as well, so unread data does not pile up in its own buffer.
    EXPECT_LE(peer.BytesAvailable(), TcpSocket::ReceiveLimit);

    // Once the peer reads, sending resumes and every byte arrives in order.
    PatternReceiver receiver;
    peer.onRead = [&] { receiver.Read(peer); };
    // From here on the sender is driven by the socket: each report of written output offers the
    // next chunks.
    client.onWritten = [&] { sender.Pump(); };
    peer.onRead(); // what waits raised its read event while nobody listened
    ASSERT_TRUE(WaitUntil([&] { return receiver.received == sender.total; }, 30000))
        << "sent " << sender.sent << ", received " << receiver.received;
    EXPECT_EQ(sender.sent, sender.total);
    EXPECT_EQ(receiver.firstMismatch, std::nullopt);
    EXPECT_LE(sender.peakPending, TcpSocket::SendLimit);
}

TEST_F(TcpSocketTest, SmallAndLargeSendsArriveInTheOrderSent) {
    TcpSocket client;
    Connect(client);
    TcpSocket& peer = *accepted[0];
    PatternReceiver receiver;
    peer.onRead = [&] { receiver.Read(peer); };

    // Small sends wait for the event loop, and count as pending output meanwhile.
    std::vector<char> bytes(TcpSocket::SendLimit);
    for (size_t i = 0; i < 23; ++i)
        bytes[i] = PatternByte(i);
    ASSERT_EQ(client.Send(bytes.data(), 23), 23u);
    EXPECT_EQ(client.PendingOutput(), 23u);

    // Sizes below, at and above the gathering bound, mixed; what is not taken is offered
    // again when the socket has room.
    constexpr size_t Sizes[] = {1, 23, TcpSocket::GatherLimit - 30, 40000, 5, 7, 60000, 300};
    constexpr size_t Total = 4u << 20;
    // Starts at 23 because positions 0 to 22 went out above; the receiver checks one unbroken
    // stream.
    size_t sent = 23, next = 0;
    const auto pump = [&] {
        while (sent < Total) {
            const size_t want = std::min(Sizes[next % std::size(Sizes)], Total - sent);
            for (size_t i = 0; i < want; ++i)
                bytes[i] = PatternByte(sent + i);
            const size_t taken = client.Send(bytes.data(), want);
            EXPECT_LE(client.PendingOutput(), TcpSocket::SendLimit);
            // The position and the size stay as they are, so the next call offers the same bytes
            // again.
            if (taken == 0) return;
            sent += taken;
            // Moves on even after a partial take; the bytes not taken then go out under the next
            // size, since the contents follow from the position.
            ++next;
        }
    };
    client.onWritten = pump;
    pump();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Pumping here as well keeps the stream moving on each look at the condition, and not
            // on written reports alone.
            pump();
            return receiver.received == Total;
        },
        30000))
        << "sent " << sent << ", received " << receiver.received;
    EXPECT_EQ(receiver.firstMismatch, std::nullopt);
}

TEST_F(TcpSocketTest, OutputTakenBeforeCloseReachesAPeerThatReadsLater) {
    // A small system send buffer, so that at the close our own queue cannot be handed over at
    // once. The descriptor is connected here and taken over like an accepted one.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    const int sendBuffer = 4096;
    // Set before the connection is made, so the small buffer applies from its first byte.
    ASSERT_EQ(::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.ServerPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket takes over the descriptor, so the test does not close it. It counts as connected
    // at once and needs no wait for a handler.
    TcpSocket client(descriptor);
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return !accepted.empty(); }, WaitMs));
    TcpSocket& peer = *accepted[0];
    PatternSender sender{client, 32u << 20};
    sender.FillWhileThePeerSleeps();
    // Makes sure that the close really meets a full queue; otherwise the test would show nothing.
    ASSERT_EQ(client.PendingOutput(), TcpSocket::SendLimit);
    // The client object stays alive until the end of the test, and its output goes out while the
    // waits below turn the loop.
    client.Close();

    PatternReceiver receiver;
    bool disconnected = false;
    peer.onRead = [&] { receiver.Read(peer); };
    peer.onDisconnect = [&] { disconnected = true; };
    // Called by hand, since the data arrived while no handler was set.
    peer.onRead();
    ASSERT_TRUE(WaitUntil([&] { return disconnected; }, 30000))
        << "sent " << sender.sent << ", received " << receiver.received;
    // Compared with what Send accepted and not with the 32 MB planned: those bytes were promised,
    // the rest was never taken.
    EXPECT_EQ(receiver.received, sender.sent);
    EXPECT_EQ(receiver.firstMismatch, std::nullopt);
}

TEST_F(TcpSocketTest, ListeningAndOutgoingSocketsUseTheBindAddress) {
    ASSERT_TRUE(SetBindAddress("127.0.0.2"));
    TcpServer bound;
    std::unique_ptr<TcpSocket> peer;
    bound.onAccept = [&](std::unique_ptr<TcpSocket> socket) { peer = std::move(socket); };
    // A port that nothing else has on 127.0.0.1 either: the stray connect below must be
    // refused, and a port handed out by the system may be another test's there.
    ASSERT_TRUE(bound.Listen(FreePort(QHostAddress("127.0.0.1"))));

    ASSERT_TRUE(SetBindAddress("127.0.0.3"));
    TcpSocket client;
    Counts counts;
    counts.Watch(client);
    client.Connect("127.0.0.2", bound.ServerPort());
    // The pointer is part of the condition because the server's end may arrive after the client's
    // connect is reported.
    ASSERT_TRUE(WaitUntil([&] { return counts.connects == 1 && peer; }, WaitMs));
    EXPECT_EQ(client.LocalAddress(), "127.0.0.3");
    EXPECT_EQ(peer->RemoteAddress(), "127.0.0.3");
    EXPECT_EQ(peer->LocalAddress(), "127.0.0.2");

    // The listener takes nothing on other addresses.
    TcpSocket stray;
    Counts strayCounts;
    strayCounts.Watch(stray);
    stray.Connect("127.0.0.1", bound.ServerPort());
    ASSERT_TRUE(WaitUntil([&] { return strayCounts.errors == 1; }, WaitMs));
    EXPECT_EQ(strayCounts.lastError, SocketError::ConnectionRefused);

    // Plain text, an IPv6 address and a number above 255 are all refused, and the address set
    // before stays in force.
    for (const char* bad : {"not an address", "::1", "127.0.0.256"}) {
        EXPECT_FALSE(SetBindAddress(bad)) << bad;
        EXPECT_EQ(BindAddress(), "127.0.0.3");
    }
}

TEST_F(TcpSocketTest, ServerRefusesAUsedPortAndMayBeClosedFromItsAcceptHandler) {
    TcpServer second;
    // The fixture's server already listens on this port at the same address. A failed Listen
    // leaves the second server not listening, with port 0.
    EXPECT_FALSE(second.Listen(server.ServerPort()));
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(second.ServerPort(), 0);

    auto own = std::make_unique<TcpServer>();
    std::unique_ptr<TcpSocket> peer;
    own->onAccept = [&](std::unique_ptr<TcpSocket> socket) {
        // The socket is moved out before the server goes. The reset also ends the handler's owner,
        // so nothing captured may be used after it.
        peer = std::move(socket);
        own.reset();
    };
    ASSERT_TRUE(own->Listen(0));
    // Read now, because the server no longer exists when the late connection needs the port.
    const uint16_t port = own->ServerPort();
    TcpSocket client;
    client.Connect("127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return peer != nullptr; }, WaitMs));
    EXPECT_EQ(own, nullptr);

    // The accepted socket outlives its server.
    std::string got;
    peer->onRead = [&] { ReadAllInto(*peer, got); };
    client.SendText("still here");
    ASSERT_TRUE(WaitUntil([&] { return got == "still here"; }, WaitMs));

    TcpSocket late;
    Counts counts;
    counts.Watch(late);
    // A refusal shows that destroying the server has really freed the listening port, and not just
    // its handler.
    late.Connect("127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return counts.errors == 1; }, WaitMs));
    EXPECT_EQ(counts.lastError, SocketError::ConnectionRefused);

    server.Close();
    EXPECT_FALSE(server.IsListening());
}
