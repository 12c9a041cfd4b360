// Overlay connections on real loopback sockets: both sides of the handshake, the bounds of
// the accepting side, framing, the idle rules and the send budget.
#include "VorpFixture.h"
#include "core/Format.h"
#include "sharing/SharedFile.h"
#include "vorp/VorpAnnouncing.h"
#include "vorp/VorpFrames.h"

#include <array>

namespace {
std::string Port(uint16_t port) {
    return std::to_string(port);
}

// Each case checks which version the accepting side picks from the range in the dialling peer's
// line. The answer carries the highest version both sides speak: 1 to 9 yields 2, while 3 to 4 and
// 0 to 0 do not meet our 1 to 2 and are refused. The address in the answer is the dialling host
// with the port 7000 from its line, not the port its socket happens to use.
TEST_F(VorpTest, AcceptingSideChoosesAVersionOrRefuses) {
    const uint16_t port = StartServer();
    struct Case {
        const char* from;
        int lowest, highest;
        std::string answer;
    };
    // Every case dials from a loopback address of its own, because a second connection from one
    // host is refused whatever its versions are.
    const std::array Cases{
        Case{"127.0.0.11", 1, 1, "VORP OK 1 127.000.000.011:7000\r\n\r\n"},
        Case{"127.0.0.12", 1, 2, "VORP OK 2 127.000.000.012:7000\r\n\r\n"},
        Case{"127.0.0.13", 1, 9, "VORP OK 2 127.000.000.013:7000\r\n\r\n"},
        Case{"127.0.0.14", 3, 4, "VORP NOTOK 127.000.000.014:7000\r\n\r\n"},
        Case{"127.0.0.15", 0, 0, "VORP NOTOK 127.000.000.015:7000\r\n\r\n"},
    };
    for (const Case& c : Cases) {
        Peer& peer =
            Dial(c.from, "VORP " + std::to_string(c.lowest) + " " + std::to_string(c.highest) +
                             " 7000 127.000.000.001:" + Port(port) + "\r\n\r\n");
        // The blank line ends the answer, so waiting for it lets the next line compare the whole
        // text instead of a prefix.
        ASSERT_TRUE(peer.WaitFor("\r\n\r\n")) << c.from;
        EXPECT_EQ(peer.received, c.answer);
        if (c.answer.starts_with("VORP NOTOK")) {
            EXPECT_TRUE(peer.WaitClosed()) << c.from;
        }
    }
    // Three of the five dials were accepted and the two refused ones hold no entry. The assertion
    // ends the test here on a mismatch, since the lines below dereference Connection(0).
    ASSERT_EQ(Branches.vorpConnections->ChildCount, 3);
    EXPECT_EQ(Connection(0)->Version, 1);
    EXPECT_TRUE(Connection(0)->Incoming);
    EXPECT_EQ(Connection(0)->State, VorpState::Connected);
    EXPECT_EQ(FormatAddressWithPort(Connection(0)->Address), "127.000.000.011:7000");
    // The accepted peers joined the node list with the port of their line.
    EXPECT_EQ(Branches.vorpNodes->ChildCount, 3);
    EXPECT_TRUE(Branches.vorpNodes->FindNode(ParseAddress("127.0.0.12", 7000)));
}

// The last field of a peer's line is the address it dialled, and that is how we learn our own
// external address. Its port takes no part: 1 is not the port we listen on, and the line is still
// accepted.
TEST_F(VorpTest, AcceptedLineGivesUsTheAddressThePeerReachedUsBy) {
    StartServer();
    Peer& peer = Dial("127.0.0.11", "VORP 1 2 7000 127.000.000.001:1\r\n\r\n");
    ASSERT_TRUE(peer.WaitFor("VORP OK"));
    EXPECT_EQ(root->ExternalAddress, "127.000.000.001");
    // An unreadable address does not cost the peer its connection. The handshake succeeds and the
    // external address learned earlier stays.
    Peer& odd = Dial("127.0.0.12", "VORP 1 2 7000 not-an-address:1\r\n\r\n");
    ASSERT_TRUE(odd.WaitFor("VORP OK"));
    EXPECT_EQ(root->ExternalAddress, "127.000.000.001") << "only an address is taken";
    // A listening port of 0 is refused although the versions match, and the refused peer does not
    // join the node list, so the count below stays at the two accepted peers.
    Peer& noPort = Dial("127.0.0.13", "VORP 1 2 0 127.000.000.001:1\r\n\r\n");
    ASSERT_TRUE(noPort.WaitFor("VORP NOTOK"));
    EXPECT_EQ(Branches.vorpNodes->ChildCount, 2);
}

// Two separate rules of the accepting side are told apart here: at most seven incoming
// connections, and one connection per host. Hosts 20 to 26 fill the seven places, so host 30 is
// turned away by the count alone.
TEST_F(VorpTest, EighthIncomingAndSecondFromOneHostAreRefused) {
    StartServer();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(Accepted("127.0.0." + std::to_string(20 + i))) << i;
    EXPECT_FALSE(Accepted("127.0.0.30"));
    EXPECT_TRUE(peers.back()->received.starts_with("VORP NOTOK 127.000.000.030:7000\r\n\r\n"));
    // Index 6 is the seventh connection, from host 26. Deleting it frees a place, so the refusal
    // of host 20 on the next line can come only from the rule of one connection per host. Host 31
    // then takes the free place and brings the count back to 7.
    delete Connection(6);
    EXPECT_FALSE(Accepted("127.0.0.20")) << "already connected to that host";
    EXPECT_TRUE(Accepted("127.0.0.31"));
    EXPECT_EQ(Branches.vorpConnections->CountIncoming(), 7);
}

// Here the test plays the remote side: its own listener accepts the connection that KeepUp opens,
// reads our line and answers it by hand.
TEST_F(VorpTest, OpeningSideSendsItsLineAndTakesTheAnswer) {
    StartServer();
    TcpServer listener;
    std::vector<std::unique_ptr<Peer>> dialled;
    // The callback keeps each accepted socket alive by moving it into a Peer. It captures
    // `dialled` by reference and runs while WaitUntil waits, so a new element may appear during
    // any wait.
    listener.onAccept = [&](std::unique_ptr<TcpSocket> s) {
        dialled.push_back(std::make_unique<Peer>(std::move(s)));
    };
    // Port 0 lets the system choose a free port, which is why the address below is built only
    // after Listen has succeeded.
    ASSERT_TRUE(listener.Listen(0));
    const TAddressRecord address = ParseAddress("127.0.0.1", listener.ServerPort());
    Branches.vorpNodes->AddNode(address);
    ASSERT_TRUE(Branches.vorpConnections->KeepUp());
    // The first connection is still waiting for its answer at this point, so a connection counts
    // against its host from the moment it is opened, not from the end of the handshake.
    EXPECT_FALSE(Branches.vorpConnections->KeepUp()) << "already connected to that host";
    ASSERT_TRUE(WaitUntil([&] { return !dialled.empty(); }, WaitMs));
    ASSERT_TRUE(dialled[0]->WaitFor("\r\n\r\n"));
    // Our line offers versions 1 to 2, then gives the port we listen on, then the address and port
    // we dialled. The remote side can learn its own external address from that last field.
    EXPECT_EQ(dialled[0]->received, "VORP 1 2 " + Port(uint16_t(root->ListenPort)) +
                                        " 127.000.000.001:" + Port(listener.ServerPort()) +
                                        "\r\n\r\n");
    TVORPConnection* connection = Connection(0);
    EXPECT_EQ(connection->State, VorpState::Handshaking);
    // The answer and a first frame in one read.
    dialled[0]->Send("VORP OK 1 127.000.000.077:6346\r\n\r\n" +
                     WireFrame(22, std::string("\x04\0\0\0\0\0", 6), 1));
    // The answer accepts version 1 of the offered 1 to 2, and the connection must take over that
    // choice instead of its own highest.
    ASSERT_TRUE(WaitUntil([&] { return connection->State != VorpState::Handshaking; }, WaitMs));
    EXPECT_EQ(connection->State, VorpState::Connected);
    EXPECT_EQ(connection->Version, 1);
    EXPECT_EQ(root->ExternalAddress, "127.000.000.001") << "one peer's word does not move us";
    // The bytes after the blank line belong to the first frame. They arrive in the same read as
    // the answer, so the handshake has to hand them on to the frame reader; if it dropped them, no
    // message would be queued.
    ASSERT_TRUE(WaitUntil([] { return Branches.vorpMessages->ChildCount == 1; }, WaitMs));
    // KeepUp stamps the node with the time of the attempt, and the wait between two tries is
    // counted from that stamp.
    EXPECT_EQ(Branches.vorpNodes->FindNode(address)->LastTry, BaseTime);
}

// Only a complete acceptance with an offered version opens the connection. Each answer below fails
// in its own way and must leave the state Closed and the socket shut.
TEST_F(VorpTest, OpeningSideClosesOnRefusalsAndSplitAnswers) {
    TcpServer listener;
    std::vector<std::unique_ptr<Peer>> dialled;
    listener.onAccept = [&](std::unique_ptr<TcpSocket> s) {
        dialled.push_back(std::make_unique<Peer>(std::move(s)));
    };
    ASSERT_TRUE(listener.Listen(0));
    // In order: a plain refusal, version 3 where only 1 to 2 was offered, an acceptance without
    // its closing blank line, and the answer of another protocol.
    const std::array<std::string, 4> answers{
        "VORP NOTOK 127.000.000.001:1\r\n\r\n", "VORP OK 3 127.000.000.001:1\r\n\r\n",
        "VORP OK 2 127.000.000.001:1\r\n", "HTTP/1.1 200 OK\r\n\r\n"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The connection is built and opened directly instead of through KeepUp, so the four
        // rounds can dial the same listener without meeting the wait between tries.
        TVORPConnection* connection = new TVORPConnection;
        connection->Address = ParseAddress("127.0.0.1", listener.ServerPort());
        Branches.vorpConnections->AddChild(connection);
        connection->Open();
        ASSERT_TRUE(WaitUntil([&] { return dialled.size() == i + 1; }, WaitMs));
        ASSERT_TRUE(dialled[i]->WaitFor("\r\n\r\n"));
        dialled[i]->Send(answers[i]);
        // For the third answer this wait ends before the missing line end is sent, which shows
        // that the opening side does not collect an answer over several reads.
        ASSERT_TRUE(WaitUntil([&] { return connection->State == VorpState::Closed; }, WaitMs))
            << answers[i];
        if (i == 2) dialled[i]->Send("\r\n"); // the rest of a split answer comes too late
        EXPECT_TRUE(dialled[i]->WaitClosed()) << answers[i];
        // Deleting a connection also takes it out of the list, so the next round starts without
        // the closed one.
        delete connection;
    }
}

TEST_F(VorpTest, NeverDialsItsOwnAddressAndWaitsAMinuteBetweenTries) {
    Branches.vorpNodes->AddNode(ParseAddress("127.0.0.1", 6346)); // our own
    EXPECT_FALSE(Branches.vorpConnections->KeepUp());
    EXPECT_EQ(Branches.vorpConnections->ChildCount, 0);
    // With our own address gone, the node added next is the only candidate, and the results below
    // depend on its LastTry alone.
    delete Branches.vorpNodes->FirstChild;
    // KeepUp reports that an attempt was started, not that it succeeded, so nothing needs to
    // listen on port 1 for the later check to pass.
    TVorpNode* node = Branches.vorpNodes->AddNode(ParseAddress("127.0.0.1", 1));
    // The two times lie on either side of the minute: 59 seconds since the last try is too soon,
    // 61 seconds is enough.
    node->LastTry = BaseTime - Seconds(59);
    EXPECT_FALSE(Branches.vorpConnections->KeepUp());
    node->LastTry = BaseTime - Seconds(61);
    EXPECT_TRUE(Branches.vorpConnections->KeepUp());
    ApplicationState = ApplicationStates::Closing;
    // Removing the open connection and clearing LastTry lifts the other two reasons to refuse, one
    // connection per host and the wait of a minute. The application state is then the only thing
    // left that can stop the dial.
    delete Branches.vorpConnections->FirstChild;
    node->LastTry = 0;
    EXPECT_FALSE(Branches.vorpConnections->KeepUp()) << "only while running";
}

// The five connections are never opened. Being in the list without the Incoming mark is enough to
// be counted as outgoing. The node added afterwards is on another host and has not been tried, so
// only the limit of five can hold it back.
TEST_F(VorpTest, AtMostFiveOutgoing) {
    for (int i = 0; i < 5; ++i) {
        auto* connection = new TVORPConnection;
        connection->Address = ParseAddress("127.0.1." + std::to_string(i), 1);
        Branches.vorpConnections->AddChild(connection);
    }
    Branches.vorpNodes->AddNode(ParseAddress("127.0.0.9", 1));
    EXPECT_FALSE(Branches.vorpConnections->KeepUp());
    EXPECT_EQ(Branches.vorpConnections->CountOutgoing(), 5);
}

// The first half checks that frames are put together correctly whatever way the bytes are split
// over reads. The second half checks that a length outside the permitted range closes the
// connection and queues nothing.
TEST_F(VorpTest, FramingQueuesWholeFramesAndClosesOnBadLengths) {
    StartServer();
    Peer* good = Accepted("127.0.0.11");
    ASSERT_TRUE(good);
    // Two frames byte by byte across many reads, then one frame of the largest length.
    const std::string frames =
        WireFrame(22, std::string(6, '\3')) + WireFrame(21, std::string(6, '\1'));
    for (char c : frames) {
        good->Send(std::string(1, c));
        // The condition is never true, so this just lets a millisecond pass between two bytes and
        // gives the receiver the chance to read them one at a time.
        WaitUntil([] { return false; }, 1);
    }
    // A body of 4148 bytes and the 4 header bytes make 4152, the largest frame that is accepted.
    good->Send(WireFrame(91, std::string(4148, 'n')));
    ASSERT_TRUE(WaitUntil([] { return Branches.vorpMessages->ChildCount == 3; }, WaitMs));
    const auto* first = static_cast<TVORPMessage*>(Branches.vorpMessages->FirstChild);
    // Queued frames keep their header: 4 header bytes and a body of 6 make 10, and the kind sits
    // at index 1.
    EXPECT_EQ(first->Frame.size(), 10u);
    EXPECT_EQ(first->Frame[1], 22);
    EXPECT_EQ(static_cast<TVORPMessage*>(Branches.vorpMessages->LastChild)->Frame.size(), 4152u);
    EXPECT_EQ(first->ConnectionId, Connection(0)->CreationId);
    EXPECT_EQ(FormatAddressWithPort(first->Source), "127.000.000.011:7000");
    // Two frames of 10 bytes and one of 4152 are counted. The handshake line is not, so the send
    // budget grows with frames alone.
    EXPECT_EQ(Connection(0)->BytesReceived, 20u + 4152);

    struct Case {
        const char* from;
        uint16_t length;
    };
    // Lengths 3 and 4 leave no room for a body, 4153 is one above the largest frame, and 65535 is
    // the most the two length bytes can hold.
    static constexpr std::array Cases{Case{"127.0.0.12", 4}, Case{"127.0.0.13", 3},
                                      Case{"127.0.0.14", 4153}, Case{"127.0.0.15", 65535}};
    for (const Case& c : Cases) {
        Peer* bad = Accepted(c.from);
        ASSERT_TRUE(bad) << c.from;
        // The length is split over bytes 0 and 2, low byte first, with the kind between them. For
        // 4153 the header is 57, 22, 16, 0, as 16 x 256 + 57 = 4153.
        const std::array<char, 4> header{char(c.length % 256), 22, char(c.length / 256), 0};
        bad->Send(std::string_view(header.data(), 4));
        // No body was sent, so the connection has to close on the header alone. A reader that
        // first waited for the announced bytes would leave it open.
        EXPECT_TRUE(bad->WaitClosed()) << c.length;
    }
    EXPECT_EQ(Branches.vorpMessages->ChildCount, 3);
}

// Five connections are set up: one healthy, one silent for 16 seconds, one older than an hour, one
// closed and one silent for exactly 15 seconds. Each call frees at most one of them, so the three
// that must go take three calls.
TEST_F(VorpTest, ClearIdleFreesOneClosedSilentOrOldConnectionPerRun) {
    auto add = [](double createdAt, double lastReceive, VorpState state) {
        auto* connection = new TVORPConnection;
        connection->CreatedAt = createdAt;
        connection->LastReceive = lastReceive;
        connection->State = state;
        Branches.vorpConnections->AddChild(connection);
        // The identifier is returned instead of the pointer because ClearIdle deletes connections,
        // and the test must be able to name the survivors afterwards without touching freed
        // memory.
        return connection->CreationId;
    };
    const int64_t fresh = add(BaseTime, BaseTime, VorpState::Connected);
    add(BaseTime - Seconds(20), BaseTime - Seconds(16), VorpState::Connected);
    add(BaseTime - Seconds(3601), BaseTime, VorpState::Connected);
    add(BaseTime, BaseTime, VorpState::Closed);
    const int64_t quiet = add(BaseTime, BaseTime - Seconds(15), VorpState::Connected);
    for (int left = 4; left >= 2; --left) {
        EXPECT_TRUE(Branches.vorpConnections->ClearIdle());
        EXPECT_EQ(Branches.vorpConnections->ChildCount, left);
    }
    EXPECT_FALSE(Branches.vorpConnections->ClearIdle()) << "15 seconds of silence are allowed";
    EXPECT_EQ(Connection(0)->CreationId, fresh);
    EXPECT_EQ(Connection(1)->CreationId, quiet);
    // Outside normal running even a healthy connection is freed, still one per call, which leaves
    // one of the two.
    ApplicationState = ApplicationStates::Closing;
    EXPECT_TRUE(Branches.vorpConnections->ClearIdle());
    EXPECT_EQ(Branches.vorpConnections->ChildCount, 1);
}

// The limit on sent bytes is the received bytes times a factor that depends on both network
// statuses, plus a fixed allowance of 2,048. The bound is exclusive: with statuses 3 and 5 and
// 10,000 bytes received, 14,247 bytes sent may still send and 14,248 may not.
TEST(VorpBudget, CanSendFollowsBothStatuses) {
    TDataVandrel root;
    // CanSend needs our own status from the global root. This test runs without the fixture, so it
    // puts in a local root and has to take it out again at the end, before that object goes out of
    // scope.
    Branches.root = &root;
    struct Case {
        int own, peer;
        uint32_t received, limit; // the first sent count that may no longer send
    };
    static constexpr std::array Cases{
        Case{3, 5, 10000, 14248}, // 10,000 / 100 x 122 + 2,048
        Case{4, 4, 10000, 12548}, // x 1.05
        Case{5, 3, 10000, 11748}, // x 0.97
        Case{3, 3, 0, 2048},      // the free allowance
    };
    for (const Case& c : Cases) {
        root.NetworkStatus = c.own;
        TVORPConnection connection;
        connection.State = VorpState::Connected;
        connection.PeerStatus = uint16_t(c.peer);
        connection.BytesReceived = c.received;
        connection.BytesSent = c.limit - 1;
        EXPECT_TRUE(connection.CanSend()) << c.own << "/" << c.peer;
        connection.BytesSent = c.limit;
        EXPECT_FALSE(connection.CanSend()) << c.own << "/" << c.peer;
        // With nothing sent the budget is wide open, so the refusal that follows can only come
        // from the state.
        connection.BytesSent = 0;
        connection.State = VorpState::Handshaking;
        EXPECT_FALSE(connection.CanSend()) << "only when connected";
    }
    Branches.root = nullptr;
}

TEST_F(VorpTest, AnnouncementsStayWithinTheBudgetAndStatusFramesDoNot) {
    StartServer();
    Peer* peer = Accepted("127.0.0.11");
    ASSERT_TRUE(peer);
    TVORPConnection* connection = Connection(0);
    const TAddressRecord holder = ParseAddress("10.0.0.1", 6346);
    int sent = 0;
    // Nothing has been received, so the budget is the bare 2,048 bytes. Each call returns the
    // number of connections it sent to, here 1 until the budget is used up and 0 afterwards.
    for (int i = 0; i < 200; ++i)
        sent += Branches.vorpConnections->AnnounceFileWithNumber(
            holder, "a file name of some length.mp3", holder, 0, 1, i, 3000000);
    // A frame is 23 fixed bytes and 30 of name, 53 in all. After 38 frames 2,014 bytes are sent,
    // still below 2,048, so a 39th goes out and ends at 2,067. The budget is checked before a
    // frame, not against its end.
    EXPECT_EQ(sent, 2048 / 53 + 1);
    EXPECT_LT(connection->BytesSent - 53, 2048u) << "the last frame started within the budget";
    EXPECT_FALSE(connection->CanSend());
    EXPECT_EQ(Branches.vorpConnections->AnnounceNode(ParseAddress("10.0.0.2", 1)), 0);
    const uint32_t before = connection->BytesSent;
    // One call to PublishStatus need not send anything, so it is repeated, up to 100 times, until
    // the byte count moves.
    for (int i = 0; i < 100 && connection->BytesSent == before; ++i)
        Branches.vorpConnections->PublishStatus();
    EXPECT_EQ(connection->BytesSent, before + 10) << "status frames go out regardless";
    ASSERT_TRUE(WaitUntil([&] { return peer->Frames().size() == std::size_t(sent) + 1; }, WaitMs));
    const std::vector<std::string> frames = peer->Frames();
    EXPECT_EQ(frames.back()[1], 22);
    EXPECT_EQ(frames.back()[4], 3) << "our network status";
    EXPECT_EQ(frames.front()[1], 91);
    // The name of a kind 91 frame starts after 4 header bytes and 19 body bytes.
    EXPECT_EQ(frames.front().substr(23), "a file name of some length.mp3");
}

// Four peers separate the rules for who receives an announcement. A file goes neither to its
// holder nor to the node it came from, and a node address does not go to the node it names. The
// layout follows the version agreed with each receiver.
TEST_F(VorpTest, AnnouncementsSkipHolderAndSourceAndFollowEachVersion) {
    StartServer();
    Peer* holder = Accepted("127.0.0.11");
    Peer* source = Accepted("127.0.0.12");
    Peer* v1 = Accepted("127.0.0.13", 1, 1);
    Peer* v2 = Accepted("127.0.0.14");
    ASSERT_TRUE(holder && source && v1 && v2);
    const std::string sha1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Hosts 11 and 12 are holder and source, so of the four connections only v1 and v2 are sent
    // the file.
    EXPECT_EQ(Branches.vorpConnections->AnnounceFile(ParseAddress("127.0.0.11", 7000), "b.mp3",
                                                     sha1, ParseAddress("127.0.0.12", 7000), 2, 5,
                                                     4000000),
              2);
    EXPECT_EQ(Branches.vorpConnections->AnnounceNode(ParseAddress("127.0.0.13", 7000)), 3)
        << "not to the node it names";
    // v1 gets the file but not its own address, hence one frame, while v2 gets both, hence two.
    ASSERT_TRUE(
        WaitUntil([&] { return v1->Frames().size() == 1 && v2->Frames().size() == 2; }, WaitMs));
    const std::string fromV1 = v1->Frames()[0];
    const std::string fromV2 = v2->Frames()[0];
    EXPECT_EQ(fromV1.size(), 19u + 5);
    EXPECT_EQ(fromV1.substr(19), "b.mp3");
    // Version 2 adds 33 bytes to the 19 of version 1: a length byte at offset 19 and the 32
    // characters of the SHA-1 from offset 20.
    EXPECT_EQ(fromV2.size(), 52u + 5);
    EXPECT_EQ(fromV2.substr(20, 32), sha1);
    EXPECT_EQ(fromV2.substr(52), "b.mp3");
    EXPECT_EQ(holder->Frames().size(), 1u);
    EXPECT_EQ(source->Frames().size(), 1u);
    EXPECT_EQ(holder->Frames()[0][1], 21);
}
} // namespace

namespace {
// A file without a SHA-1 goes out as kind 91 and one with a SHA-1 as kind 32, to peers of either
// version. The version 1 layout of kind 32 has no room for the hash, so only v2 receives it.
TEST_F(VorpTest, LibraryFilesGoOutAsHeldByUsWithTheirSha1WhereTheyHaveOne) {
    StartServer();
    Peer* v1 = Accepted("127.0.0.11", 1, 1);
    Peer* v2 = Accepted("127.0.0.12");
    ASSERT_TRUE(v1 && v2);
    TSharedFile plain, hashed;
    plain.SetFullPath("/music/plain.mp3");
    plain.FileIndex = 4;
    plain.FileSize = 3000000;
    plain.Reserved = 17;
    hashed.SetFullPath("/music/hashed.mp3");
    hashed.FileIndex = 5;
    hashed.FileSize = 4000000;
    hashed.SetHash("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    AnnounceLibraryFile(plain);
    AnnounceLibraryFile(hashed);
    ASSERT_TRUE(
        WaitUntil([&] { return v1->Frames().size() == 2 && v2->Frames().size() == 2; }, WaitMs));
    for (Peer* peer : {v1, v2}) {
        const std::string first = peer->Frames()[0];
        EXPECT_EQ(first[1], 91);
        // Kind 91 has the same layout in both versions, so reading it as version 2 is right for v1
        // as well.
        const auto read = ReadAnnouncementFrame(first, 91, 2);
        ASSERT_TRUE(read);
        // We are the holder of our own library files, so the frame carries our external address
        // with our listening port, and its hop count starts at 0.
        EXPECT_EQ(FormatAddressWithPort(read->holder),
                  "127.000.000.001:" + Port(uint16_t(root->ListenPort)));
        EXPECT_EQ(read->reserved, 17u);
        EXPECT_EQ(read->hops, 0);
        EXPECT_EQ(read->name, "plain.mp3");
        EXPECT_EQ(peer->Frames()[1][1], 32);
    }
    EXPECT_EQ(ReadAnnouncementFrame(v2->Frames()[1], 32, 2)->sha1, hashed.Hash());
    // This frame must be read as version 1. The version 2 layout would take the bytes of the name
    // for the length and text of a SHA-1.
    EXPECT_EQ(ReadAnnouncementFrame(v1->Frames()[1], 32, 1)->name, "hashed.mp3");
}
} // namespace
