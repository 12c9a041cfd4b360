// Handshakes of both directions on loopback against scripted peers, including the ways
// of today's network: compressed streams, address lists in answers, the re-dial pause and
// the keep-alive ping.
#include "NetworkFixture.h"
#include "gnutella/ConnectionIncoming.h"
#include "gnutella/ConnectionOutgoing.h"
#include "gnutella/GnuOwnDescriptors.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/Harvest.h"
#include "gnutella/ZlibStream.h"

#include <map>

namespace {
// The User-Agent holds a parenthesis on purpose: the tests expect the stored name to end before
// it, as "gtk-gnutella/1.2.3 " with the blank kept.
const std::string Ok06 = "GNUTELLA/0.6 200 OK\r\n"
                         "User-Agent: gtk-gnutella/1.2.3 (2024-01-01; GTK2; Linux)\r\n"
                         "X-Ultrapeer: True\r\n"
                         "\r\n";
// Speed (2 bytes), four characters of text and the closing NUL follow the header, so with its 23
// bytes the query takes 30.
constexpr std::size_t IndexQuerySize = GnuHeaderSize + 2 + 4 + 1;

// Lets pending socket events run for a moment.
void Settle() {
    // The predicate never holds, so WaitUntil spends its whole limit running the event loop. Tests
    // call this before checking that something did not happen.
    WaitUntil([] { return false; }, 50);
}

// A 200 block of exactly size bytes, its terminator included.
std::string OkBlockOfSize(std::size_t size) {
    // The head is 28 bytes and the terminator 4, so a size of 2048 gets 2016 bytes of padding. The
    // size must be at least 32, or the unsigned subtraction wraps.
    const std::string head = "GNUTELLA/0.6 200 OK\r\nX-Pad: ";
    return head + std::string(size - head.size() - 4, 'x') + "\r\n\r\n";
}

// Plays the remote node through a scripted listener while the code under test dials it. The tests
// then steer the peer's answer and watch the connection's state and the records the fixture keeps
// in successes, failures and seen.
class OutgoingTest : public NetworkTest {
protected:
    // Dials the scripted listener; the peer once our CONNECT block has arrived.
    PeerEnd* Dial(ScriptedListener& peerSide) {
        // This overwrites the pointer without freeing the earlier connection, so tests that dial
        // in a loop delete it at the end of each round.
        connection = new tConnectionOutgoing;
        // Addresses are held with three digits per part, and the success and failure records are
        // compared in that same form.
        connection->Open("127.000.000.001", peerSide.Port());
        return peerSide.AwaitConnectBlock();
    }
    PeerEnd* Dial() { return Dial(listener); }
    // Reads through the connection pointer, so it may be called only after Dial and before the
    // connection is deleted.
    bool WaitState(ConnectionState state) {
        return WaitUntil([&] { return connection->State == state; }, WaitMs);
    }

    ScriptedListener listener;
    // Points at the connection dialled last. It stays null in tests that work without Dial.
    tConnectionOutgoing* connection = nullptr;
};

TEST_F(OutgoingTest, AnswerWith200OkConnectsAndSendsFinalBlockPingAndIndexQuery) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    // The whole block is compared, so order and spelling of the headers count. X-MY-ADDRESS
    // carries the padded address, while Remote-IP and Listen-IP carry the plain one.
    EXPECT_EQ(peer->received, "GNUTELLA CONNECT/0.6\r\n"
                              "User-Agent: Vandrel 3.3\r\n"
                              "X-Ultrapeer: False\r\n"
                              "X-MY-ADDRESS: 127.000.000.001:6346\r\n"
                              "Remote-IP: 127.0.0.1\r\n"
                              "Accept-Encoding: deflate\r\n"
                              "Listen-IP: 127.0.0.1:6346\r\n"
                              "X-Query-Routing: 0.2\r\n"
                              "\r\n");
    EXPECT_EQ(connection->State, ConnectionState::HandshakeSent);
    // Dropping the CONNECT block here lets the byte counts and the prefix check below start at the
    // final block.
    peer->received.clear();

    peer->Send(Ok06);
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    // The final block, a bare 23-byte ping and the 30-byte index query may arrive in several
    // pieces. Waiting for their sum keeps the split below from meeting half a descriptor.
    ASSERT_TRUE(peer->WaitForBytes(FinalOkBlock.size() + GnuHeaderSize + IndexQuerySize));
    ASSERT_TRUE(peer->received.starts_with(FinalOkBlock));
    // The handshake text has to be cut off first, since the splitter must start on a descriptor
    // header.
    const auto sent = SplitDescriptors(peer->received.substr(FinalOkBlock.size()));
    ASSERT_EQ(sent.size(), 2u);
    const GnuHeader ping = *ParseGnuHeader(sent[0]);
    EXPECT_EQ(ping.payloadType, GnuPing);
    EXPECT_EQ(ping.ttl, 7);
    EXPECT_EQ(ping.hops, 0);
    EXPECT_EQ(ping.payloadLength, 0u);
    EXPECT_EQ(uint8_t(sent[1][GnuTypeOffset]), GnuQuery);

    EXPECT_EQ(connection->UserAgent, "gtk-gnutella/1.2.3 ");
    // Comparing the whole list also proves that success is reported once and not repeated.
    EXPECT_EQ(successes, std::vector<std::string>{"127.000.000.001"});
    EXPECT_TRUE(failures.empty());
}

TEST_F(OutgoingTest, RefusalClosesCostsOnePointAndItsAddressListsAreSeen) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    peer->received.clear();
    // Both list headers are read, with or without a blank after the comma. The entry without a
    // port is skipped and does not spoil its neighbours.
    peer->Send("GNUTELLA/0.6 503 Service unavailable\r\n"
               "X-Try-Ultrapeers: 10.1.2.3:6346, 10.4.5.6:6347,bad-entry\r\n"
               "X-Try: 10.7.8.9:6348\r\n"
               "\r\n");
    ASSERT_TRUE(WaitState(ConnectionState::Closed));
    // The state changes before all events have run. Waiting a little longer would bring out a late
    // final block or a second failure report.
    Settle();
    EXPECT_EQ(failures, std::vector<std::string>{"127.000.000.001"});
    EXPECT_TRUE(successes.empty());
    EXPECT_TRUE(peer->received.empty()) << "no final block after a refusal";
    const std::vector<std::pair<std::string, int>> expected = {
        {"10.1.2.3", 6346}, {"10.4.5.6", 6347}, {"10.7.8.9", 6348}};
    EXPECT_EQ(seen, expected);
}

TEST_F(OutgoingTest, OldOkAnswerConnectsAsGnutella04AndFramesTheFirstDescriptor) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    peer->received.clear();
    const std::string query = QueryDescriptor("free music");
    // Answer and query go out in one write, so the bytes behind the handshake block must reach the
    // descriptor framing and not be dropped with the block.
    peer->Send(std::string(Plain04OkBlock) + query);
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    std::vector<std::string> queued;
    // The queue may still be empty on the first rounds, so each round moves what it finds into
    // queued until something has come.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto& d : TakeEnqueuedDescriptors())
                queued.push_back(std::move(d));
            return !queued.empty();
        },
        WaitMs));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(SameDescriptor(queued[0], query));
    EXPECT_EQ(connection->UserAgent, "Unknown - Gnutella 0.4");
    ASSERT_TRUE(peer->WaitForBytes(GnuHeaderSize));
    // The 0.4 handshake ends with the peer's answer: no confirming block may follow, and the first
    // thing sent is already a descriptor.
    EXPECT_EQ(peer->received.find("GNUTELLA"), std::string::npos);
    EXPECT_EQ(uint8_t(SplitDescriptors(peer->received).at(0)[GnuTypeOffset]), GnuPing);
}

TEST_F(OutgoingTest, HandshakeBlockIsBoundedTo2048Bytes) {
    struct Case {
        std::string answer;
        ConnectionState expected;
    };
    // The limit counts the terminator: 2048 bytes pass and 2049 do not. The third answer is 3028
    // bytes without any terminator, so the connection must give up without waiting for the end of
    // the block.
    const Case cases[] = {
        {OkBlockOfSize(2048), ConnectionState::Connected},
        {OkBlockOfSize(2049), ConnectionState::Closed},
        {"GNUTELLA/0.6 200 OK\r\nX-Pad: " + std::string(3000, 'x'), ConnectionState::Closed},
    };
    for (const Case& c : cases) {
        // A listener of its own for each round keeps peers of earlier rounds out of the way.
        ScriptedListener peerSide;
        PeerEnd* peer = Dial(peerSide);
        ASSERT_TRUE(peer);
        peer->Send(c.answer);
        EXPECT_TRUE(WaitState(c.expected)) << c.answer.size() << " bytes";
        // Holds for both outcomes: an accepted block is used up entirely, and a refused one leaves
        // nothing behind.
        EXPECT_EQ(connection->ReceiveStream.size(), 0u);
        // The destructor takes the connection out of PresentConnections, so the next round starts
        // without it.
        delete connection;
    }
    // The list grows over the whole loop: one entry for each of the two answers that were too
    // long, none for the accepted one.
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(OutgoingTest, RemoteIpOfTheAnswerBecomesOurExternalAddressWhenWellFormed) {
    struct Case {
        std::string value, expected;
    };
    // A port behind the address is dropped and the parts are padded to three digits. Values with a
    // missing or non-numeric part leave the address as it was, and the handshake succeeds all the
    // same.
    const Case cases[] = {
        {"10.0.0.5", "010.000.000.005"},
        {"10.0.0.6:6346", "010.000.000.006"},
        {"10.0.0", "127.000.000.001"},
        {"ten.0.0.5", "127.000.000.001"},
    };
    for (const Case& c : cases) {
        // Reset in each round, or an address accepted earlier would still stand when a malformed
        // one is tried.
        root->ExternalAddress = "127.000.000.001";
        ScriptedListener peerSide;
        PeerEnd* peer = Dial(peerSide);
        ASSERT_TRUE(peer);
        peer->Send("GNUTELLA/0.6 200 OK\r\nRemote-IP: " + c.value + "\r\n\r\n");
        ASSERT_TRUE(WaitState(ConnectionState::Connected));
        EXPECT_EQ(root->ExternalAddress, c.expected) << c.value;
        delete connection;
    }
}

// Behaves as today's ultrapeers do: refuses a CONNECT without Accept-Encoding, and after
// answering with Content-Encoding: deflate sends one zlib stream.
TEST_F(OutgoingTest, CompressingPeerIsAcceptedAndItsStreamIsInflated) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    // Without the offer the scripted peer refuses, and the wait for Connected below fails. That
    // ties this test to the Accept-Encoding header of the CONNECT block.
    if (peer->received.find("\r\nAccept-Encoding: deflate\r\n") == std::string::npos) {
        peer->Send("GNUTELLA/0.6 403 Compressed connection preferred\r\n\r\n");
    } else {
        peer->Send("GNUTELLA/0.6 200 OK\r\n"
                   "User-Agent: gtk-gnutella/1.2.3\r\n"
                   "Content-Encoding: deflate\r\n"
                   "X-Try-Ultrapeers: 10.9.9.9:6346\r\n"
                   "\r\n");
    }
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    peer->received.clear();
    ASSERT_TRUE(peer->WaitForBytes(FinalOkBlock.size()));
    EXPECT_TRUE(peer->received.starts_with(FinalOkBlock)) << "our own stream stays plain";

    // The 20,000 equal bytes shrink to very little, so a small read has to unfold into far more
    // output than input.
    std::vector<std::string> descriptors = {
        BuildDescriptor(NewGuid(), GnuPing, 1, 0, {}), QueryDescriptor("linux iso"),
        BuildDescriptor(NewGuid(), GnuQueryHit, 3, 2, std::string(20000, 'h')),
        QueryDescriptor("another one")};
    // One deflater serves both rounds, because the peer sends a single zlib stream. The second
    // round can be read only if the receiver keeps its inflate state from the first.
    ZlibDeflater deflater;
    // Works in pairs, 0 with 1 and 2 with 3. The first of a pair may stay inside the deflater; the
    // sync flush after the second pushes both out to a byte boundary without ending the stream.
    for (std::size_t i = 0; i < descriptors.size(); i += 2) {
        std::string compressed;
        deflater.Deflate(descriptors[i], compressed, ZlibFlush::None);
        deflater.Deflate(descriptors[i + 1], compressed, ZlibFlush::Sync);
        // Two writes, the first ending inside the compressed data.
        const std::size_t cut = compressed.size() / 3;
        peer->Send(compressed.substr(0, cut));
        // Lets the first piece be read by itself. Without the pause both writes could arrive as
        // one, and the cut would test nothing.
        Settle();
        peer->Send(compressed.substr(cut));
    }
    std::vector<std::string> queued;
    // The result is not looked at, because the size check below reports a shortfall with the
    // actual count.
    WaitUntil(
        [&] {
            for (auto& d : TakeEnqueuedDescriptors())
                queued.push_back(std::move(d));
            return queued.size() >= descriptors.size();
        },
        WaitMs);
    ASSERT_EQ(queued.size(), descriptors.size());
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        EXPECT_TRUE(SameDescriptor(queued[i], descriptors[i])) << i;
    EXPECT_EQ(connection->State, ConnectionState::Connected);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"10.9.9.9", 6346}}));

    // Whatever we send stays plain: the next descriptor after our block is a ping.
    const auto sent = SplitDescriptors(peer->received.substr(FinalOkBlock.size()));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(uint8_t(sent[0][GnuTypeOffset]), GnuPing);
}

TEST_F(OutgoingTest, CorruptCompressedStreamCloses) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    peer->Send("GNUTELLA/0.6 200 OK\r\nContent-Encoding: deflate\r\n\r\n");
    // The handshake itself is in order, so the connection must come up first. Only the data after
    // it is wrong.
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    // The low four bits of a zlib stream's first byte must be 8 for deflate. Here that byte is
    // 't', 0x74, which gives 4, so the stream fails at its header.
    peer->Send("this is not a zlib stream at all");
    EXPECT_TRUE(WaitState(ConnectionState::Closed));
}

TEST_F(OutgoingTest, PayloadAbove65536MarksBadAndTheNextByteCloses) {
    // Only the header is sent, never the payload. The announced length alone decides: 65536 is
    // still allowed and leaves the connection waiting, while 65537 is one too many.
    for (const uint32_t length : {65536u, 65537u}) {
        ScriptedListener peerSide;
        PeerEnd* peer = Dial(peerSide);
        ASSERT_TRUE(peer);
        std::string header;
        AppendGnuHeader(header, {NewGuid(), GnuQueryHit, 1, 0, length});
        peer->Send(std::string(Plain04OkBlock) + header);
        if (length == 65536) {
            ASSERT_TRUE(WaitState(ConnectionState::Connected));
            Settle();
            EXPECT_EQ(connection->State, ConnectionState::Connected) << "waits for the payload";
        } else {
            // Bad does not close the socket by itself. The state stays visible until more data
            // arrives, which is why one extra byte is sent.
            ASSERT_TRUE(WaitState(ConnectionState::Bad));
            peer->Send("x");
            EXPECT_TRUE(WaitState(ConnectionState::Closed));
        }
        delete connection;
    }
}

TEST_F(OutgoingTest, SilentSendingSideGetsAKeepAlivePingAfterTenSeconds) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    peer->received.clear();
    peer->Send(Ok06);
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    // All traffic of the handshake has to be in before the buffer is cleared, or a late part of it
    // would pass for a keep-alive ping.
    ASSERT_TRUE(peer->WaitForBytes(FinalOkBlock.size() + GnuHeaderSize + IndexQuerySize));
    peer->received.clear();

    // The test moves the clock by hand, so nine and eleven seconds of silence take no real time.
    // KeepUp compares against this clock.
    SetNow(BaseTime + Seconds(9));
    PresentConnections->KeepUp();
    Settle();
    EXPECT_TRUE(peer->received.empty());

    SetNow(BaseTime + Seconds(11));
    PresentConnections->KeepUp();
    ASSERT_TRUE(peer->WaitForBytes(GnuHeaderSize));
    const GnuHeader ping = *ParseGnuHeader(peer->received);
    EXPECT_EQ(ping.payloadType, GnuPing);
    // The keep-alive ping travels one hop only, unlike the ping after the handshake, which starts
    // with a TTL of 7.
    EXPECT_EQ(ping.ttl, 1);
    EXPECT_EQ(ping.hops, 0);
    EXPECT_EQ(ping.payloadLength, 0u);

    // The clock has not moved, and the ping just sent counts as traffic, so this run must send
    // nothing.
    PresentConnections->KeepUp();
    Settle();
    EXPECT_EQ(peer->received.size(), GnuHeaderSize) << "the next one waits another ten seconds";
}

TEST_F(OutgoingTest, DescriptorLargerThanTheSocketLimitArrivesWhole) {
    PeerEnd* peer = Dial();
    ASSERT_TRUE(peer);
    peer->received.clear();
    peer->Send(Ok06);
    ASSERT_TRUE(WaitState(ConnectionState::Connected));
    ASSERT_TRUE(peer->WaitForBytes(FinalOkBlock.size() + GnuHeaderSize + IndexQuerySize));
    peer->received.clear();

    // With its header this makes 65,559 bytes, the largest descriptor the framing on the other
    // side would accept.
    const std::string big =
        BuildDescriptor(NewGuid(), GnuQueryHit, 3, 0, std::string(GnuMaxPayload, 'b'));
    ASSERT_GT(big.size(), TcpSocket::SendLimit);
    const std::string ping = BuildPing();
    // The peer reads only while the event loop runs: descriptors fill the system's buffers
    // until the tail of one has to wait in ours, and the next send fails without cutting
    // the stream.
    std::string stream;
    bool refused = false;
    // The bound only ends the loop if no send is ever refused; the assertion after it then fails.
    for (int i = 0; i < 4000 && !refused; ++i) {
        // Large and small alternate so that a ping also gets its turn while the tail of a large
        // descriptor may be waiting. It must neither overtake that tail nor land inside it.
        const std::string& next = i % 2 == 0 ? big : ping;
        const int32_t before = connection->Rating;
        connection->SendBuffer(next);
        // SendBuffer returns nothing, so a drop in Rating is the only sign of a refused send.
        refused = connection->Rating < before;
        // A refused descriptor must not reach the peer even in part, so it is left out of the
        // expected stream.
        if (!refused) stream += next;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(connection->Rating, tConnection::FullRating - 10);
    ASSERT_TRUE(WaitUntil([&] { return peer->received.size() >= stream.size(); }, 30000));
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of payload.
    EXPECT_TRUE(peer->received == stream);

    // Once the waiting tail has drained, sending works again, and the new ping starts exactly on a
    // descriptor boundary.
    connection->SendPing();
    ASSERT_TRUE(peer->WaitForBytes(stream.size() + GnuHeaderSize));
    EXPECT_EQ(SplitDescriptors(peer->received.substr(stream.size())).size(), 1u);
}

TEST_F(OutgoingTest, PongAnnouncesOurAddressPortAndShares) {
    // The hook reports bytes while the pong carries kilobytes: 3456 * 1024 bytes must come out as
    // 3456.
    Harvest.sharedTotals = [](uint32_t& files, uint64_t& bytes) {
        files = 12;
        bytes = 3456 * 1024;
    };
    root->ExternalAddress = "010.000.000.005";
    ScriptedConnection c;
    const TGuid id = NewGuid();
    c.SendPong(id, 3);
    // Harvest outlives this test, so the hook is removed before any check can end the test early.
    Harvest.sharedTotals = nullptr;
    const GnuHeader header = *ParseGnuHeader(c.sent);
    EXPECT_EQ(header, (GnuHeader{id, GnuPong, 3, 0, uint32_t(GnuPongSize)}));
    const GnuPongInfo pong = *ParsePongPayload(std::string_view(c.sent).substr(GnuHeaderSize));
    EXPECT_EQ(pong, (GnuPongInfo{6346, {10, 0, 0, 5}, 12, 3456}));
}

TEST_F(OutgoingTest, NodeIsNotDialledAgainWithinAMinute) {
    // Counts how often a node is asked for, which shows that a run refused by dialAllowed did pick
    // a node and then did not dial it.
    int picks = 0;
    NodeHooks.nextNode = [&](std::string& address, int& port) {
        ++picks;
        address = "127.000.000.001";
        port = listener.Port();
        return true;
    };
    std::map<std::string, double> lastDial;
    NodeHooks.dialAllowed = [&](const std::string& a, double now) {
        // The lookup runs only for a known address, so asking does not add an entry. After 30
        // seconds 30 >= 60 fails; after 61 the node is free again.
        return !lastDial.contains(a) || now - lastDial[a] >= Seconds(60);
    };
    NodeHooks.noteDial = [&](const std::string& a, double now) { lastDial[a] = now; };

    PresentConnections->KeepUp();
    ASSERT_EQ(PresentConnections->Items.size(), 1u) << "one attempt per run";
    PeerEnd* peer = listener.AwaitConnectBlock();
    ASSERT_TRUE(peer);
    peer->Send("GNUTELLA/0.6 429 Banned\r\n\r\n");
    // The closed connection stays in the list until the next KeepUp, so it can still be counted
    // here.
    ASSERT_TRUE(WaitUntil([&] { return Count(ConnectionState::Closed) == 1; }, WaitMs));

    SetNow(BaseTime + Seconds(30));
    PresentConnections->KeepUp();
    EXPECT_TRUE(PresentConnections->Items.empty()) << "freed, and not dialled again";

    SetNow(BaseTime + Seconds(61));
    PresentConnections->KeepUp();
    ASSERT_EQ(PresentConnections->Items.size(), 1u);
    // No events have run since KeepUp, so the new connection has not got past Connecting.
    EXPECT_EQ(PresentConnections->Items[0]->State, ConnectionState::Connecting);
    EXPECT_EQ(picks, 3);
    EXPECT_TRUE(WaitUntil([&] { return listener.peers.size() == 2; }, WaitMs));
}

// Turns the roles round: the code under test listens and the scripted client dials in. The
// connection is created on the server side, so tests reach it through PresentConnections.
class IncomingTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        port = StartServer();
        client.Connect(port);
        ASSERT_TRUE(WaitUntil([&] { return client.connected; }, WaitMs));
    }
    // Null unless exactly one connection exists, so callers check the result before using it.
    tConnection* Only() {
        return PresentConnections->Items.size() == 1 ? PresentConnections->Items[0] : nullptr;
    }
    bool WaitState(ConnectionState state) {
        // The connection may appear or vanish while events run, so it is looked up afresh on each
        // try.
        return WaitUntil([&] { return Only() && Only()->State == state; }, WaitMs);
    }
    // Gives back whatever has arrived when the time is up, possibly fewer than count, so callers
    // check the size first.
    std::vector<std::string> AwaitQueued(std::size_t count) {
        std::vector<std::string> queued;
        WaitUntil(
            [&] {
                for (auto& d : TakeEnqueuedDescriptors())
                    queued.push_back(std::move(d));
                return queued.size() >= count;
            },
            WaitMs);
        return queued;
    }

    uint16_t port = 0;
    PeerEnd client;
};

TEST_F(IncomingTest, Connect04IsAnsweredAndConnectedAtOnce) {
    // A 0.4 request ends with two bare line feeds and needs no confirmation, so the answer, the
    // ping and the index query come in one go.
    client.Send("GNUTELLA CONNECT/0.4\n\n");
    ASSERT_TRUE(client.WaitForBytes(Plain04OkBlock.size() + GnuHeaderSize + IndexQuerySize));
    ASSERT_TRUE(client.received.starts_with(Plain04OkBlock));
    EXPECT_EQ(
        uint8_t(
            SplitDescriptors(client.received.substr(Plain04OkBlock.size())).at(0)[GnuTypeOffset]),
        GnuPing);
    ASSERT_TRUE(Only());
    EXPECT_EQ(Only()->State, ConnectionState::Connected);
    EXPECT_EQ(Only()->GetDirection(), "Incoming");
    EXPECT_EQ(Only()->Address, "127.000.000.001");
    EXPECT_EQ(Only()->UserAgent, "Unknown - Gnutella 0.4");
    EXPECT_EQ(successes.size(), 1u);

    const std::string query = QueryDescriptor("some song");
    client.Send(query);
    const auto queued = AwaitQueued(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(SameDescriptor(queued[0], query));
}

TEST_F(IncomingTest, Connect06ConfirmationDecides) {
    struct Case {
        std::string name;
        bool compressed;
        std::string confirmation;
        ConnectionState expected;
    };
    // The confirmations carry headers that have no bearing on the outcome. What counts is the
    // status code, and Content-Encoding for how the following bytes are read.
    const Case cases[] = {
        {"plain", false, "GNUTELLA/0.6 200 OK\r\nX-Features: tls/1.0\r\nGUID: abc\r\n\r\n",
         ConnectionState::Connected},
        {"deflate", true, "GNUTELLA/0.6 200 OK\r\nContent-Encoding: deflate\r\nX-Token: t\r\n\r\n",
         ConnectionState::Connected},
        {"refused", false, "GNUTELLA/0.6 403 Go away\r\n\r\n", ConnectionState::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerEnd peer;
        peer.Connect(port);
        ASSERT_TRUE(WaitUntil([&] { return peer.connected; }, WaitMs));
        peer.Send("GNUTELLA CONNECT/0.6\r\n"
                  "User-Agent: gtk-gnutella/1.2.3 (2024-01-01)\r\n"
                  "X-Ultrapeer: True\r\n"
                  "Upgrade: TLS/1.0\r\n"
                  "\r\n");
        ASSERT_TRUE(peer.WaitFor("\r\n\r\n"));
        // The answer is the same in all three cases. It offers to accept deflate but announces no
        // Content-Encoding, and the peer's Upgrade request is passed over in silence.
        EXPECT_EQ(peer.received, "GNUTELLA/0.6 200 OK\r\n"
                                 "User-Agent: Vandrel 3.3\r\n"
                                 "X-Ultrapeer: False\r\n"
                                 "Accept-Encoding: deflate\r\n"
                                 "Remote-IP: 127.0.0.1\r\n"
                                 "\r\n");
        // A connection appends itself to Items when it is constructed, so the last entry belongs
        // to the peer that has just dialled.
        tConnection* connection = PresentConnections->Items.back();
        EXPECT_EQ(connection->State, ConnectionState::AwaitingConfirm);
        EXPECT_EQ(connection->UserAgent, "gtk-gnutella/1.2.3 ");

        const std::vector<std::string> descriptors = {
            QueryDescriptor("first"), BuildDescriptor(NewGuid(), GnuPing, 1, 0, {})};
        const std::string stream = descriptors[0] + descriptors[1];
        // Confirmation and descriptors share one write, so the rest behind the block must go
        // straight on to the framing, through the inflater first if the peer compresses.
        peer.Send(c.confirmation + (c.compressed ? ZlibCompress(stream) : stream));
        ASSERT_TRUE(WaitUntil([&] { return connection->State == c.expected; }, WaitMs));
        if (c.expected == ConnectionState::Connected) {
            const auto queued = AwaitQueued(2);
            ASSERT_EQ(queued.size(), 2u);
            EXPECT_TRUE(SameDescriptor(queued[0], descriptors[0]));
            EXPECT_TRUE(SameDescriptor(queued[1], descriptors[1]));
        }
        // Destroying the connection must also close its socket, which the peer notices in the next
        // line.
        delete connection;
        EXPECT_TRUE(peer.WaitClosed());
    }
    EXPECT_TRUE(failures.empty()) << "incoming refusals cost the node nothing";
}
} // namespace
