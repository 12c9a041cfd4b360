// The listening server: what the first data of an accepted socket makes of it, the file
// request line, the idle reaper and the port that is taken.
#include "NetworkFixture.h"
#include "gnutella/ConnectionIncoming.h"

namespace {
// A request is refused as a whole when its first line does not fit: no HTTP version, or a file
// index that is empty, not a number, too long or without a slash after it. A Range that can't be
// used is no reason to refuse; the request then starts at 0 and has no end.
TEST(UploadRequestLine, ParsedAsPeersWriteIt) {
    struct Case {
        const char* text;
        std::optional<UploadRequest> expected;
    };
    const auto none = std::nullopt;
    // After index and name come the start and end of the range, the third number of a Vandrel
    // version (3.3.12 gives 12, 3.3 gives 0), whether a range with a dash was present, and whether
    // one of its numbers exceeded 2147483647. "bytes=77" has no dash and counts as no range, while
    // "bytes=-5" counts as one that starts at 0. The name is kept as sent, with %20 undecoded and
    // spaces allowed.
    const Case cases[] = {
        {"GET /get/12/a.mp3 HTTP/1.1\r\nRange: bytes=100-\r",
         UploadRequest{12, "a.mp3", 100, none, 0, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRANGE: Bytes=0-99\r",
         UploadRequest{12, "a.mp3", 0, 99, 0, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=0-0\r",
         UploadRequest{12, "a.mp3", 0, 0, 0, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=2147483600-2147483647\r",
         UploadRequest{12, "a.mp3", 2147483600, 2147483647, 0, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=0-2147483648\r",
         UploadRequest{12, "a.mp3", 0, none, 0, true, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=99999999999-\r",
         UploadRequest{12, "a.mp3", 0, none, 0, true, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=abc-def\r",
         UploadRequest{12, "a.mp3", 0, none, 0, true}},
        {"GET /get/12/a.mp3 HTTP/1.0\r\nRange: bytes=-5\r",
         UploadRequest{12, "a.mp3", 0, none, 0, true}},
        {"GET /get/7/My%20Song (live).mp3 HTTP/1.1\r\n",
         UploadRequest{7, "My%20Song (live).mp3", 0, none, 0}},
        {"GET /get/3/x.ogg HTTP/1.1\r\nUser-Agent: Vandrel 3.3.5\r\nRange: bytes=5-\r",
         UploadRequest{3, "x.ogg", 5, none, 5, true}},
        {"GET /get/3/x.ogg HTTP/1.1\r\nUser-Agent: Vandrel 3.3.12\r",
         UploadRequest{3, "x.ogg", 0, none, 12}},
        {"GET /get/3/x.ogg HTTP/1.1\r\nUser-Agent: Vandrel 3.3\r",
         UploadRequest{3, "x.ogg", 0, none, 0}},
        {"GET /get/3/x.ogg HTTP/1.1\r\nRange: bytes=77\r", UploadRequest{3, "x.ogg", 0, none, 0}},
        {"GET /get/12/a.mp3\r\nRange: bytes=0-99\r", std::nullopt},
        {"GET /get/x1/a.mp3 HTTP/1.1\r", std::nullopt},
        {"GET /get//a.mp3 HTTP/1.1\r", std::nullopt},
        {"GET /get/123456789012345678901/a.mp3 HTTP/1.1\r", std::nullopt},
        {"GET /get/12a.mp3 HTTP/1.1\r", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUploadRequest(c.text), c.expected) << c.text;
}

TEST(UploadRequestLine, NameIsBoundedTo300Characters) {
    const std::string name300(300, 'n');
    const auto fits = ParseUploadRequest("GET /get/1/" + name300 + " HTTP/1.1\r");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->fileName, name300);
    // One character more makes the request invalid; the name is not shortened to fit.
    EXPECT_FALSE(ParseUploadRequest("GET /get/1/" + name300 + "n HTTP/1.1\r"));
}

TEST(FirstReadClassification, KindAndTextFromTheBytesAlone) {
    using K = FirstReadKind;
    struct Case {
        std::string_view received;
        K kind;
        std::string_view text;
    };
    using namespace std::string_view_literals;
    // The text is what was received up to the first NUL or the first "\n\r\n", whichever applies,
    // so a complete header ends in "\r". Input that could still grow into a known opening gives
    // NeedMore, unless a NUL has ended it: "GNU" followed by a NUL is refused. Upper and lower
    // case matter. Rows with a NUL inside need the sv suffix, because a plain literal would end
    // there.
    const Case cases[] = {
        {"", K::NeedMore, ""},
        {"GNUTELLA CONN", K::NeedMore, "GNUTELLA CONN"},
        {"GET /uri", K::NeedMore, "GET /uri"},
        {"VOR", K::NeedMore, "VOR"},
        {"GNU\0TELLA CONNECT/0.6"sv, K::Refuse, "GNU"},
        {"GNUTELLA CONNECT/0.4\n\n", K::Gnutella04, "GNUTELLA CONNECT/0.4\n\n"},
        {"GNUTELLA CONNECT/0.6\r\nA: b\r\n\r\nrest", K::Gnutella06,
         "GNUTELLA CONNECT/0.6\r\nA: b\r"},
        {"GNUTELLA CONNECT/0.5\r\n\r\n", K::Refuse, "GNUTELLA CONNECT/0.5\r"},
        {"gnutella connect/0.6\r\n\r\n", K::Refuse, "gnutella connect/0.6\r"},
        {"VORP 1 2 6346 1.2.3.4:6346\r\n\r\n", K::Vorp, "VORP 1 2 6346 1.2.3.4:6346\r"},
        {"GET /get/1/a.mp3 HTTP/1.1\r\n\r\n", K::FileRequest, "GET /get/1/a.mp3 HTTP/1.1\r"},
        {"GET /uri-res/N2R?urn:sha1:X HTTP/1.1\r\n\0"sv, K::FileRequest,
         "GET /uri-res/N2R?urn:sha1:X HTTP/1.1\r\n"},
        {"GET /index.html HTTP/1.1\r\n\r\n", K::Refuse, "GET /index.html HTTP/1.1\r"},
        {"\r\n\r\nGNUTELLA CONNECT/0.6", K::Refuse, "\r"},
    };
    for (const Case& c : cases) {
        const FirstRead first = ClassifyFirstRead(c.received);
        EXPECT_EQ(first.kind, c.kind) << c.received;
        EXPECT_EQ(first.text, c.text) << c.received;
    }
}

// Takes the place of an upload on a socket and keeps the argument of each StopRequest in order:
// false when the socket still exists, true when it has gone.
class RecordingUpload : public tUploadSocketOwner {
public:
    void StopRequest(bool socketGone) override { stops.push_back(socketGone); }
    std::vector<bool> stops;
};

// Each test gets a server of its own, listening on the port kept here. The time limits are tested
// by moving the clock with SetNow and calling the reaper, so no test has to wait for real seconds.
class ServerTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        port = StartServer();
    }
    // A client whose socket the server has accepted.
    std::unique_ptr<PeerEnd> Client() {
        auto client = std::make_unique<PeerEnd>();
        // Counted before connecting, so that the new socket shows as a larger list. The client may
        // see itself connected before the server has taken the socket in, hence the wait for both.
        // A socket that is closed at its accept would let this wait run out, so tests of that case
        // use PeerEnd directly.
        const std::size_t before = PresentIncomingSockets->Items.size();
        client->Connect(port);
        EXPECT_TRUE(WaitUntil(
            [&] { return client->connected && PresentIncomingSockets->Items.size() > before; },
            WaitMs));
        return client;
    }
    // Counts connections, not sockets: a socket whose first data has not made it a Gnutella
    // connection is left out.
    int Incoming() const {
        return int(
            std::count_if(PresentConnections->Items.begin(), PresentConnections->Items.end(),
                          [](const tConnection* c) { return c->GetDirection() == "Incoming"; }));
    }

    uint16_t port = 0;
};

TEST_F(ServerTest, FifthIncomingGnutellaConnectionIsClosedWithoutReply) {
    std::vector<std::unique_ptr<PeerEnd>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(Client());
        clients.back()->Send(i % 2 ? "GNUTELLA CONNECT/0.4\n\n"
                                   : "GNUTELLA CONNECT/0.6\r\nUser-Agent: x\r\n\r\n");
        // "OK" occurs in the replies to both versions, "GNUTELLA OK" and "200 OK". Waiting for it
        // makes sure that the connection exists before the next client comes.
        ASSERT_TRUE(clients.back()->WaitFor("OK"));
    }
    EXPECT_EQ(Incoming(), 4);
    for (const char* attempt : {"GNUTELLA CONNECT/0.6\r\n\r\n", "GNUTELLA CONNECT/0.4\n\n"}) {
        // The socket itself is still accepted, since the first four belong to connections and no
        // longer count as pending. The limit of four takes effect once the handshake text has
        // arrived.
        auto fifth = Client();
        fifth->Send(attempt);
        EXPECT_TRUE(fifth->WaitClosed()) << attempt;
        EXPECT_TRUE(fifth->received.empty()) << attempt;
    }
    EXPECT_EQ(Incoming(), 4);
}

TEST_F(ServerTest, FirstDataThatDoesNotClassifyIsClosedWithoutReply) {
    // Would take whatever request it is offered, so the file requests below are closed because of
    // their text and not for lack of a taker.
    OnUploadRequest = [](tIncomingSocket&, const UploadRequest&) { return true; };
    // Text that is merely incomplete, such as "GNUTELLA CONN", is closed as well: the server
    // judges by the first data and does not wait for the rest.
    const char* firstData[] = {
        "GNUTELLA CONN",
        "VORP 1 2 127.0.0.1 6346\r\n",
        "HELLO\r\n\r\n",
        "GET /index.html HTTP/1.1\r\n\r\n",
        "gnutella connect/0.6\r\n\r\n",
        "GET /get/nine/c.mp3 HTTP/1.1\r\n\r\n",
        "GET /get/1/x",
    };
    for (const char* text : firstData) {
        auto client = Client();
        client->Send(text);
        EXPECT_TRUE(client->WaitClosed()) << text;
        EXPECT_TRUE(client->received.empty()) << text;
    }
    EXPECT_TRUE(PresentConnections->Items.empty());
    // The client can notice the close before the server's list has let go of the socket, so this
    // needs a wait.
    EXPECT_TRUE(WaitUntil([] { return PresentIncomingSockets->Items.empty(); }, WaitMs));
}

TEST_F(ServerTest, RefusedAddressOrProgramNotRunningGetsNoConnection) {
    // The address is not refused at the accept: the socket is taken in, and the connection is
    // denied when its handshake arrives.
    acceptAddresses = false;
    auto refused = Client();
    refused->Send("GNUTELLA CONNECT/0.6\r\n\r\n");
    EXPECT_TRUE(refused->WaitClosed());
    EXPECT_TRUE(refused->received.empty());

    acceptAddresses = true;
    ApplicationState = ApplicationStates::Starting;
    // While the program is starting, the socket is closed without being listed, so Client would
    // wait in vain for it to appear.
    PeerEnd early;
    early.Connect(port);
    EXPECT_TRUE(early.WaitClosed());
    EXPECT_TRUE(PresentConnections->Items.empty());
    EXPECT_TRUE(PresentIncomingSockets->Items.empty());
}

TEST_F(ServerTest, FileRequestGoesToTheUploadsAndTooMuchAfterItStopsTheUpload) {
    RecordingUpload upload;
    std::vector<UploadRequest> requests;
    OnUploadRequest = [&](tIncomingSocket& socket, const UploadRequest& request) {
        requests.push_back(request);
        // The handler takes the request over by setting the owner and returning true. The upload
        // must outlive the socket, which reports to it once more when it goes.
        socket.Upload = &upload;
        EXPECT_EQ(socket.RemotePaddedAddress(), "127.000.000.001");
        return true;
    };
    auto client = Client();
    client->Send("GET /get/12/a.mp3 HTTP/1.1\r\nRange: bytes=100-\r\n"
                 "User-Agent: Vandrel 3.3.4\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !requests.empty(); }, WaitMs));
    EXPECT_EQ(requests[0], (UploadRequest{12, "a.mp3", 100, std::nullopt, 4, true}));
    tIncomingSocket* socket = PresentIncomingSockets->Items.at(0);
    EXPECT_EQ(socket->Kind, SocketKind::Upload);

    client->Send(std::string(5120, 'z'));
    // 5120 bytes after the request are thrown away and tolerated. The wait makes sure they have
    // been counted before the extra byte is sent; read together with it, they would not show where
    // the limit lies.
    ASSERT_TRUE(WaitUntil([&] { return socket->DiscardedBytes == 5120; }, WaitMs));
    EXPECT_TRUE(upload.stops.empty());
    client->Send("z");
    ASSERT_TRUE(WaitUntil([&] { return !upload.stops.empty(); }, WaitMs));
    // false: the upload is told to stop while its socket is still open.
    EXPECT_EQ(upload.stops, std::vector<bool>{false});

    client->Close();
    ASSERT_TRUE(WaitUntil([&] { return PresentIncomingSockets->Items.empty(); }, WaitMs));
    // The closing of the socket is reported separately, even though the upload has already been
    // stopped.
    EXPECT_EQ(upload.stops, (std::vector<bool>{false, true}));
}

TEST_F(ServerTest, FileRequestWithoutTakerIsClosed) {
    const char* request = "GET /get/1/b.mp3 HTTP/1.1\r\n\r\n";
    // No handler is set yet at this point. That has the same result as a handler that returns
    // false, which is tried next.
    auto unbound = Client();
    unbound->Send(request);
    EXPECT_TRUE(unbound->WaitClosed());

    OnUploadRequest = [](tIncomingSocket&, const UploadRequest&) { return false; };
    auto declined = Client();
    declined->Send(request);
    EXPECT_TRUE(declined->WaitClosed());
    EXPECT_TRUE(declined->received.empty());
}

TEST_F(ServerTest, SilentSocketsGoThirtySecondsAfterTheAcceptOwnedOnes90AfterTheirLastData) {
    RecordingUpload upload;
    OnUploadRequest = [&](tIncomingSocket& socket, const UploadRequest&) {
        socket.Upload = &upload;
        return true;
    };
    auto silent = Client();
    auto gnutella = Client();
    gnutella->Send("GNUTELLA CONNECT/0.4\n\n");
    ASSERT_TRUE(gnutella->WaitFor("GNUTELLA OK"));
    auto uploading = Client();
    uploading->Send("GET /get/9/c.mp3 HTTP/1.1\r\n\r\n");
    // The handler sends nothing back, so the change of the socket's kind is the only sign that the
    // request was taken.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::count_if(
                       PresentIncomingSockets->Items.begin(), PresentIncomingSockets->Items.end(),
                       [](const tIncomingSocket* s) { return s->Kind == SocketKind::Upload; }) == 1;
        },
        WaitMs));
    tConnection* connection = PresentConnections->Items.at(0);

    // Both limits are exceeded only by more than their value: at exactly 30 seconds the silent
    // socket stays and at 31 it goes; the owned ones stay at 90 and go at 91.
    SetNow(BaseTime + Seconds(30));
    PresentIncomingSockets->ReapIdleSockets();
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 3u);

    SetNow(BaseTime + Seconds(31));
    PresentIncomingSockets->ReapIdleSockets();
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 2u);
    EXPECT_TRUE(silent->WaitClosed());

    SetNow(BaseTime + Seconds(90));
    PresentIncomingSockets->ReapIdleSockets();
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 2u);

    SetNow(BaseTime + Seconds(91));
    PresentIncomingSockets->ReapIdleSockets();
    EXPECT_TRUE(PresentIncomingSockets->Items.empty());
    // The connection outlives its socket in the list, so the pointer taken above can still be
    // read, and it shows the closed state.
    EXPECT_EQ(connection->State, ConnectionState::Closed) << "its socket is gone";
    EXPECT_EQ(upload.stops, std::vector<bool>{true});
    EXPECT_TRUE(uploading->WaitClosed());
    EXPECT_TRUE(gnutella->WaitClosed());
}

TEST_F(ServerTest, AHandshakeThatTricklesIsCutThirtySecondsAfterTheAccept) {
    auto slow = Client();
    slow->Send("GNUTELLA CONNECT/0.6\r\nUser-Agent: x\r\n\r\n");
    ASSERT_TRUE(slow->WaitFor("200 OK"));
    tIncomingSocket* socket = PresentIncomingSockets->Items.at(0);
    // At 9, 18 and 27 seconds one more byte arrives. Each renews LastActivity, and the wait for
    // that proves the server has read it before the clean-up runs.
    for (int second = 9; second <= 27; second += 9) {
        SetNow(BaseTime + Seconds(second));
        slow->Send("G");
        ASSERT_TRUE(WaitUntil([&] { return socket->LastActivity == Now(); }, WaitMs));
        PresentConnections->CleanUp();
        PresentIncomingSockets->ReapIdleSockets();
        ASSERT_EQ(PresentIncomingSockets->Items.size(), 1u) << second;
    }
    // The last byte is only 4 seconds old, so a limit counted from the last data would spare this
    // socket. Until the handshake is complete, the 30 seconds count from the accept.
    SetNow(BaseTime + Seconds(31));
    PresentIncomingSockets->ReapIdleSockets();
    EXPECT_TRUE(PresentIncomingSockets->Items.empty());
    EXPECT_TRUE(slow->WaitClosed());
}

TEST_F(ServerTest, OneAddressHoldsAtMostFourPendingSockets) {
    std::vector<std::unique_ptr<PeerEnd>> silent;
    for (int i = 0; i < tPresentIncomingSockets::MaxPendingPerAddress; ++i)
        silent.push_back(Client());
    // Connects without Client, which would wait for a listing that never comes.
    PeerEnd refused;
    refused.Connect(port);
    EXPECT_TRUE(refused.WaitClosed()) << "closed at its accept";
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 4u);

    // Owned by a connection, a socket no longer counts.
    silent[0]->Send("GNUTELLA CONNECT/0.4\n\n");
    ASSERT_TRUE(silent[0]->WaitFor("GNUTELLA OK"));
    // Three pending sockets and this one make four again, while the owned one brings the list to
    // five.
    auto fifth = Client();
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 5u);
    // Destroying the clients closes their sockets. Once the server has noticed, the address can
    // open four pending ones again.
    silent.clear();
    fifth->Close();
    EXPECT_TRUE(WaitUntil([] { return PresentIncomingSockets->Items.empty(); }, WaitMs));
    for (int i = 0; i < tPresentIncomingSockets::MaxPendingPerAddress; ++i)
        silent.push_back(Client());
    EXPECT_EQ(PresentIncomingSockets->Items.size(), 4u) << "gone sockets leave the count";
}

TEST_F(ServerTest, KeepUpReapsIdleSocketsWhileRunning) {
    auto silent = Client();
    SetNow(BaseTime + Seconds(31));
    // The reaper is not called here directly: KeepUp has to do it as part of its regular work.
    PresentConnections->KeepUp();
    EXPECT_TRUE(PresentIncomingSockets->Items.empty());
    EXPECT_TRUE(silent->WaitClosed());
}

TEST(ListeningServerDeathTest, TakenPortEndsTheProgramWithItsMessage) {
    // In this style the child process runs the test from its start, so it opens a holder of its
    // own and tries the port that this holder took.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureApplication();
    TcpServer holder;
    // Port 0 lets the system choose a free one, so the test does not depend on a fixed number.
    ASSERT_TRUE(holder.Listen(0));
    const uint16_t taken = holder.ServerPort();
    // The start must end the process with code 1 and the message. If it returned, the child would
    // leave with code 3 instead and the test would fail. The port is matched as digits, since its
    // number differs from run to run.
    EXPECT_EXIT(
        {
            TDataVandrel root;
            root.ListenPort = taken;
            Branches.root = &root;
            StartListeningServer();
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(1),
        "Vandrel cannot start.*Vandrel is already running.*or port [0-9]+ is in use.*by another "
        "program");
}

} // namespace
