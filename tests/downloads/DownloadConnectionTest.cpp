// Download connections against a loopback HTTP peer: status recognition, header stripping,
// the range-complete close, the kept and deleted pieces, the rests of a source, the Server
// header, the request forms and the pace kept with other servents.
#include "DriverFixture.h"
#include "FreePort.h"
#include "TestHttpServer.h"
#include "downloads/CacheFileName.h"
#include "downloads/DownloadLinks.h"
#include "downloads/DownloadRequest.h"
#include "downloads/DownloadResponse.h"

#include <gtest/gtest.h>

namespace {
constexpr double Second = Clock::OneSecond;

// Ends with the blank line that closes the headers, so a test appends the body directly. The
// default server name is that of a foreign servent, not a Vandrel node.
std::string Headers(const std::string& status, const std::string& server = "Agent/2.5") {
    return status + "\r\nServer: " + server + "\r\nContent-Type: application/binary\r\n\r\n";
}

class DownloadConnection : public DriverTest {
protected:
    // Starts one block fetch of the download from a new source at the server and runs until
    // the connection has closed; none when it did not. Each fetch starts with a fresh pace,
    // as the cases all use one address.
    TDownload_Node* FetchOnce(TDownload& download, TestHttpServer& server) {
        // The pace is counted by address and the loopback address is shared, so without a reset
        // the earlier fetches of a test would hold back later ones.
        connections.Pace = tSourcePace();
        TDownload_Node* source = AddLoopbackSource(download, server.Port());
        driver.StartBlockFetch(*source);
        // The closed connection stays at the source until ClearIdle, so callers read its result
        // first and only then clear. Null stands both for a fetch that did not start and for one
        // that did not close in time.
        return source->Connection && WaitForClose(source) ? source : nullptr;
    }
};

struct StatusCase {
    const char* status;
    uint8_t resultCode;
    bool sourceKept;
    double rest; // seconds until the source may be asked again
};

TEST_F(DownloadConnection, StatusLinesDecideTheResultAndTheRest) {
    // Two answers mean that the source does not have the file, and it is removed. The others keep
    // it and differ in the rest: 6 seconds when busy, 300 after a ban, and 60 when the answer is
    // not understood at all.
    static constexpr StatusCase Cases[] = {
        {"HTTP/1.1 503 Busy", ResultBusy, true, 6},
        {"HTTP/1.0 404 Not Found", ResultNotFound, false, 0},
        {"HTTP/1.1 409 Conflict", ResultNotFound, false, 0},
        {"HTTP/1.1 429 Banned for 5m", ResultBadResponse, true, 300},
        {"SOMETHING ELSE", ResultBadResponse, true, 60},
    };
    for (const StatusCase& c : Cases) {
        SCOPED_TRACE(c.status);
        TestHttpServer server([&](const std::string&) { return HttpReply{Headers(c.status)}; });
        TDownload* download = AddDownload("song.mp3", 5000, 1);
        TDownload_Node* source = FetchOnce(*download, server);
        ASSERT_NE(source, nullptr);
        // Read before ClearIdle, which takes the connection away and, for a 404 or 409, the source
        // as well.
        EXPECT_EQ(source->Connection->ResultCode, c.resultCode);
        EXPECT_FALSE(source->Connection->GotBody);
        ClearIdle();

        EXPECT_TRUE(connections.Items.empty());
        // The range was being fetched during the request and must return to missing as a whole, or
        // nobody would ask for it again.
        EXPECT_EQ(RangesOf(download->GetBlocks()), (std::vector<Range>{{0, 4999, BlockMissing}}));
        EXPECT_EQ(download->Downloaded, 0);
        ASSERT_EQ(download->ChildCount, c.sourceKept ? 1 : 0);
        // The source may be looked at only when it was kept; after a removal the pointer leads
        // nowhere.
        if (c.sourceKept) {
            EXPECT_EQ(source->ConnectionKind, ConnectionIdle);
            EXPECT_NEAR(source->RetryAfter, T0 + c.rest * Second, 0.01 * Second);
        }
        EXPECT_EQ(ListDirectory(branches.root.CacheDir).size(), 0u) << "nothing kept";
        // Each case uses id 1 again, so the download has to go before the next one is added.
        delete download;
    }
}

TEST_F(DownloadConnection, BodyAfterTheHeadersInOneChunkBecomesTheFirstConfirmedPiece) {
    struct ServerCase {
        const char* server;
        const char* agent;
    };
    // The name noted at the source is not always the header as sent: 9.0.1 is noted as 9.1.1,
    // while a Vandrel node's name stays unchanged.
    static constexpr ServerCase Cases[] = {{"Agent/9.0.1", "Agent/9.1.1"},
                                           {"Vandrel 3.3.2", "Vandrel 3.3.2"}};
    int32_t id = 0;
    for (const ServerCase& c : Cases) {
        SCOPED_TRACE(c.server);
        const std::string prefix = ZeroPad(++id, 6);
        // Headers and the whole body in one write, and the peer keeps the connection open:
        // the connection ends itself when the range is complete.
        TestHttpServer server([&](const std::string& request) {
            return HttpReply{Headers("HTTP/1.1 206 Partial Content", c.server) +
                                 PatternBytes(RangeStartOf(request), 5000),
                             false};
        });
        TDownload* download = AddDownload("My Song (live).mp3", 5000, id);
        TDownload_Node* source = FetchOnce(*download, server);
        ASSERT_NE(source, nullptr);
        // Checked before ClearIdle: the parser itself must have seen the end of the range, as the
        // peer neither closes nor sends more.
        EXPECT_EQ(source->Connection->ParseState, ParseRangeComplete);
        EXPECT_EQ(source->Connection->BytesWritten, 5000);
        EXPECT_EQ(download->Downloaded, 5000) << "counted while it arrives";
        ClearIdle();

        // There was nothing to compare the first piece with, so it becomes confirmed at once and
        // its source trusted. The 5000 bytes counted on arrival must not be counted again when the
        // piece is taken over.
        EXPECT_EQ(FileContent(ConfirmedName(prefix, 0)), PatternBytes(0, 5000));
        EXPECT_EQ(RangesOf(download->GetBlocks()), (std::vector<Range>{{0, 4999, BlockConfirmed}}));
        EXPECT_EQ(download->Downloaded, 5000);
        EXPECT_EQ(source->Quality, QualityTrusted);
        EXPECT_EQ(source->AttemptScore, 0) << "one attempt, halved by the useful transfer";
        EXPECT_NEAR(source->RetryAfter, T0 + 6 * Second, 0.01 * Second);
        EXPECT_EQ(source->UserAgent, c.agent);

        ASSERT_EQ(server.requests.size(), 1u);
        const std::string& request = server.requests[0];
        // Searching backwards from position 0 tests whether the request starts with this text. The
        // minor version stays open because the request is sent in varying forms, and Host is
        // demanded only from those that speak HTTP/1.1.
        EXPECT_EQ(request.rfind("GET /get/7/My%20Song%20%28live%29.mp3 HTTP/1.", 0), 0u) << request;
        if (request.find(" HTTP/1.1\r\n") != std::string::npos) {
            EXPECT_NE(request.find("\r\nHost: "), std::string::npos) << request;
        }
        // The text ends at the dash, so it fits both an open range and one that names its last
        // byte.
        EXPECT_NE(request.find("\r\nRange: bytes=0-"), std::string::npos) << request;
        delete download;
    }
}

TEST_F(DownloadConnection, AProbeClosesItselfAfter1024BytesThoughTheRestOfTheFileWasAskedFor) {
    // A probe compares its bytes with confirmed ones, so the cache must hold a confirmed piece
    // before the download is set up.
    WriteCacheFile(ConfirmedName("000001", 0), 100000);
    TDownload* download = AddDownload("song.mp3", 100000, 1);
    TestHttpServer server([](const std::string& request) {
        const int32_t start = RangeStartOf(request);
        return HttpReply{Headers("HTTP/1.0 200 OK") + PatternBytes(start, 100000 - start), false};
    });
    TDownload_Node* source = AddLoopbackSource(*download, server.Port());
    driver.StartProbe(*source);
    ASSERT_NE(source->Connection, nullptr);
    EXPECT_EQ(source->ConnectionKind, ConnectionProbe);
    // The driver chooses the offset, so the test takes it from the connection. Offset and file
    // name are copied now because ClearIdle removes the connection they come from.
    const int32_t offset = source->Connection->RangeStart;
    const std::string temp = source->Connection->TempFile;
    ASSERT_TRUE(WaitForClose(source));
    EXPECT_EQ(source->Connection->ParseState, ParseRangeComplete);
    // Both ends of a range belong to it, so offset .. offset + 1023 are 1024 bytes. The peer sends
    // everything up to the end of the file; what follows the probe must not reach the temporary
    // file.
    EXPECT_EQ(source->Connection->RangeEnd, offset + 1023);
    EXPECT_EQ(FileSizeOf(temp), 1024);
    EXPECT_EQ(FileContent(std::string(FileNamePart(temp))), PatternBytes(offset, 1024));
    EXPECT_EQ(source->AttemptScore, 1);
    ClearIdle();

    EXPECT_FALSE(FileExists(temp)) << "compared and removed";
    EXPECT_EQ(download->Downloaded, 0) << "probe bytes are not progress";
    EXPECT_EQ(download->ChildCount, 1);
    EXPECT_EQ(source->ConnectionKind, ConnectionIdle);
    const std::string& request = server.requests.at(0);
    // Some request forms leave the range open, others name the last byte of the file, 100000 - 1 =
    // 99999. Neither asks for just 1024 bytes.
    EXPECT_TRUE(
        request.find("Range: bytes=" + std::to_string(offset) + "-\r\n") != std::string::npos ||
        request.find("Range: bytes=" + std::to_string(offset) + "-99999\r\n") != std::string::npos)
        << request;
}

TEST_F(DownloadConnection, AFirstChunkLongerThanTheRangeIsNotKeptUnlessItGoesOnToTheNextPiece) {
    TestHttpServer server([](const std::string&) {
        return HttpReply{Headers("HTTP/1.1 200 OK") + PatternBytes(0, 500)};
    });
    {
        // A probe's file that exceeds its range goes.
        TDownload* download = AddDownload("song.mp3", 200000, 1);
        TDownload_Node* source = AddLoopbackSource(*download, server.Port());
        // Built by hand to get a range of 100 bytes, 0-99, which the 500 bytes of the reply exceed
        // in the first chunk.
        FetchRequest request{download, source, FetchKind::Probe,
                             0,        99,     branches.CachePath(ProbeName(0, 0, 1))};
        ASSERT_TRUE(OpenFetch(request));
        ASSERT_TRUE(WaitForClose(source));
        // All 500 bytes went into the probe's file. A file longer than its range is of no use for
        // the comparison, so it is removed at the clear.
        EXPECT_EQ(source->Connection->BytesWritten, 500);
        ClearIdle();
        EXPECT_EQ(ListDirectory(branches.root.CacheDir).size(), 0u);
        delete download;
    }
    // A block fetch keeps its piece and writes the rest into the next one, which is too short
    // to keep when the source stops there.
    TDownload* download = AddDownload("song.mp3", 200000, 2);
    TDownload_Node* source = AddLoopbackSource(*download, server.Port());
    // StartBlockFetch is bypassed here, so the test itself marks the range as being fetched.
    download->GetBlocks().MarkFetching(0, 99);
    FetchRequest request{
        download, source, FetchKind::Block,
        0,        99,     branches.CachePath(TransferName("000002", 0, source->Address))};
    ASSERT_TRUE(OpenFetch(request));
    ASSERT_TRUE(WaitForClose(source));
    // The connection finished 0-99 and went on with the next piece on the same transfer: it now
    // starts at 100 and holds the other 500 - 100 = 400 bytes.
    EXPECT_EQ(source->Connection->RangeStart, 100);
    EXPECT_EQ(source->Connection->BytesWritten, 400);
    ClearIdle();

    EXPECT_EQ(FileContent(ConfirmedName("000002", 0)), PatternBytes(0, 100));
    EXPECT_EQ(ListDirectory(branches.root.CacheDir).size(), 1u);
    EXPECT_EQ(download->Downloaded, 100);
    // The 400 bytes were given up with their file, so fetching has to resume at 100, right behind
    // the confirmed piece.
    EXPECT_EQ(NextMissingStart(*download, 0), 100);
}

TEST_F(DownloadConnection, HeadersWithoutEndCloseTheConnection) {
    TDownload* download = AddDownload("song.mp3", 200000, 1);
    TestHttpServer server([](const std::string&) {
        // The blank line that ends the headers never comes, and the peer leaves the connection
        // open. Without a limit on the header size the parser would go on collecting and waiting.
        return HttpReply{"HTTP/1.1 200 OK\r\n" + std::string(40000, 'x'), false};
    });
    TDownload_Node* source = FetchOnce(*download, server);
    ASSERT_NE(source, nullptr) << "closed by this side while the peer still sends";
    EXPECT_EQ(source->Connection->ResultCode, ResultBadResponse);
    EXPECT_FALSE(source->Connection->GotBody);
    ClearIdle();
    EXPECT_EQ(ListDirectory(branches.root.CacheDir).size(), 0u);
    EXPECT_EQ(NextMissingStart(*download, 0), 0);
}

// The limit is 24 * 1024 = 24576 bytes, so 30000 are kept and 20000 are not. Time is moved by
// hand, so the 91 seconds of silence cost no real waiting.
TEST_F(DownloadConnection, AStalledTransferKeepsAPieceOf24KBOrMoreOnly) {
    struct StallCase {
        int32_t delivered;
        bool kept;
    };
    int32_t id = 0;
    for (const StallCase c : {StallCase{30000, true}, StallCase{20000, false}}) {
        SCOPED_TRACE(c.delivered);
        const std::string prefix = ZeroPad(++id, 6);
        // The previous round left the clock 91 seconds ahead, and the times below are counted from
        // T0.
        SetNow(T0);
        TestHttpServer server([&](const std::string&) {
            return HttpReply{Headers("HTTP/1.1 200 OK") + PatternBytes(0, c.delivered), false};
        });
        TDownload* download = AddDownload("song.mp3", 5000000, id);
        TDownload_Node* source = AddLoopbackSource(*download, server.Port());
        driver.StartBlockFetch(*source);
        ASSERT_NE(source->Connection, nullptr);
        // The first range is 1 MB, 0-1048575, far more than the peer delivers, so the transfer
        // cannot end by completing it.
        EXPECT_EQ(source->Connection->RangeEnd, 1048575);
        ASSERT_TRUE(
            WaitUntil([&] { return source->Connection->BytesWritten == c.delivered; }, 5000));
        // Clearing at once must leave the connection alone: a transfer is stalled only after a
        // long silence, not whenever no data is waiting.
        ClearIdle();
        ASSERT_EQ(connections.Items.size(), 1u) << "not idle yet";
        SetNow(T0 + 91 * Second);
        ClearIdle();
        ASSERT_TRUE(connections.Items.empty());

        EXPECT_EQ(download->Downloaded, c.kept ? c.delivered : 0);
        if (c.kept) {
            EXPECT_EQ(FileContent(ConfirmedName(prefix, 0)), PatternBytes(0, c.delivered));
            // The fetched range is split where the data stopped: 0-29999 is confirmed and
            // 30000-1048575 is missing again. The rest of the file was a range of its own from the
            // start.
            EXPECT_EQ(RangesOf(download->GetBlocks()),
                      (std::vector<Range>{{1048576, 4999999, BlockMissing},
                                          {c.delivered, 1048575, BlockMissing},
                                          {0, c.delivered - 1, BlockConfirmed}}));
        } else {
            EXPECT_TRUE(CachedPieces(prefix).empty());
            EXPECT_FALSE(FileExists(branches.CachePath(TransferName(prefix, 0, source->Address))));
            EXPECT_EQ(NextMissingStart(*download, 0), 0);
            EXPECT_FALSE(download->GetBlocks().HasConfirmed());
        }
        // Closed at 91 seconds plus the short rest of 6 gives 97. Because data arrived, the source
        // is not treated like one that failed, even when its piece was too short to keep.
        EXPECT_NEAR(source->RetryAfter, T0 + 97 * Second, 0.01 * Second) << "data came";
        delete download;
    }
}

TEST_F(DownloadConnection, ARefusedConnectRestsTheSourceAMinute) {
    // Nothing listens at a port that was just found free, so the system refuses the connect.
    const uint16_t closedPort = FreePort(QHostAddress("127.0.0.1"));
    TDownload* download = AddDownload("song.mp3", 5000, 1);
    TDownload_Node* source = AddLoopbackSource(*download, closedPort);
    driver.StartBlockFetch(*source);
    ASSERT_TRUE(WaitForClose(source));
    EXPECT_EQ(source->Connection->ResultCode, ResultRefused);
    ClearIdle();
    // A refusal may be temporary, so the source stays with its longer rest, unlike one that says
    // it does not have the file.
    EXPECT_EQ(download->ChildCount, 1);
    EXPECT_NEAR(source->RetryAfter, T0 + 60 * Second, 0.01 * Second);
}

TEST_F(DownloadConnection, ARequestThatWouldNotFitRefusesTheSourceWithoutConnecting) {
    TestHttpServer server([](const std::string&) { return HttpReply{Headers("HTTP/1.1 200 OK")}; });
    TDownload* download = AddDownload("song.mp3", 5000, 1);
    TDownload_Node* source = AddLoopbackSource(*download, server.Port());
    // Each blank becomes the three characters %20, so the name grows from 300 to 900 bytes. The
    // size must therefore be judged after encoding, not before.
    source->NodeFileName = std::string(300, ' '); // 900 bytes once encoded
    driver.StartBlockFetch(*source);
    ASSERT_NE(source->Connection, nullptr);
    // Closed already when StartBlockFetch returns; the clear then removes the source and frees its
    // range.
    EXPECT_EQ(source->Connection->ConnState, ConnClosed);
    ClearIdle();
    EXPECT_EQ(download->ChildCount, 0);
    EXPECT_EQ(NextMissingStart(*download, 0), 0);
    // The condition is never true, so this just lets events run for 50 ms. A connect started by
    // mistake would reach the server in that time and be counted.
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(server.connections, 0);
}

// Other servents get at most four requests a minute from one address; Vandrel nodes only
// the rest of 6 seconds after a busy answer.
TEST_F(DownloadConnection, AForeignServentIsAskedAtMostFourTimesAMinute) {
    struct PaceCase {
        const char* server;
        size_t requestsInAMinute;
    };
    for (const PaceCase c : {PaceCase{"Agent/2.5", 4}, PaceCase{"Vandrel 3.3.2", 8}}) {
        SCOPED_TRACE(c.server);
        connections.Pace = tSourcePace();
        TestHttpServer server(
            [&](const std::string&) { return HttpReply{Headers("HTTP/1.1 503 Busy", c.server)}; });
        TDownload* download = AddDownload("song.mp3", 5000, 1);
        TDownload_Node* source = AddLoopbackSource(*download, server.Port());
        for (int i = 0; i < 8; ++i) {
            // The requests are 7 seconds apart, just over the 6 seconds of rest after a busy
            // answer, and the last comes at 49 seconds. A Vandrel node is therefore asked all
            // eight times. A foreign one is asked at 0, 7, 14 and 21, and the attempts from 28 on
            // are held back.
            SetNow(T0 + i * 7 * Second);
            driver.StartConnections(*download);
            // No connection means that the pace or the rest held the attempt back, which is what
            // the foreign case expects for half of them.
            if (!source->Connection) continue;
            ASSERT_TRUE(WaitForClose(source));
            ClearIdle();
        }
        EXPECT_EQ(server.requests.size(), c.requestsInAMinute);
        if (c.requestsInAMinute == 4) {
            // The source rests until the oldest of the four requests is a minute old, here the one
            // at T0, not for a minute from the last.
            EXPECT_NEAR(source->RetryAfter, T0 + 60 * Second, 0.01 * Second);
            SetNow(T0 + 61 * Second);
            driver.StartConnections(*download);
            EXPECT_NE(source->Connection, nullptr) << "the first request left the minute";
            // The last connection is still open, and it must be closed before the download it
            // works for is deleted.
            connections.CloseAll();
        }
        delete download;
    }
}

// The ban belongs to the address: the source of the second download never got the answer itself,
// yet it must not be asked either.
TEST_F(DownloadConnection, A429RestsEverySourceAtThatAddressFiveMinutes) {
    TestHttpServer server(
        [](const std::string&) { return HttpReply{Headers("HTTP/1.1 429 Banned for 5m")}; });
    TDownload* first = AddDownload("a.mp3", 5000, 1);
    TDownload* second = AddDownload("b.mp3", 5000, 2);
    TDownload_Node* source = AddLoopbackSource(*first, server.Port());
    TDownload_Node* other = AddLoopbackSource(*second, server.Port());
    driver.StartConnections(*first);
    ASSERT_TRUE(WaitForClose(source));
    ClearIdle();
    EXPECT_NEAR(source->RetryAfter, T0 + 300 * Second, 0.01 * Second);

    // One second before and one after the five minutes, to show on which side of the limit the
    // other source is released.
    SetNow(T0 + 299 * Second);
    driver.StartConnections(*second);
    EXPECT_EQ(other->Connection, nullptr);
    SetNow(T0 + 301 * Second);
    driver.StartConnections(*second);
    EXPECT_NE(other->Connection, nullptr);
}

TEST(DownloadRequest, TheTenFormsNameTheFileEncodedAndCarryHostInHttp11) {
    RequestFields f;
    f.fileIndex = 7;
    f.nodeFileName = "a b&c~.mp3";
    f.address = "010.000.000.001";
    f.port = 6346;
    f.rangeStart = 1000;
    f.fileSize = 5000;
    f.sourceAgent = "Agent/3.5";
    f.ownAgent = "Vandrel 3.3.1";
    const std::string get10 = "GET /get/7/a%20b%26c~.mp3 HTTP/1.0\r\n";
    const std::string get11 = "GET /get/7/a%20b%26c~.mp3 HTTP/1.1\r\n";
    const std::string own = "User-Agent: Vandrel 3.3.1\r\n";
    const std::string theirs = "User-Agent: Agent/3.5\r\n";
    const std::string padded = "010.000.000.001:6346\r\n";
    const std::string dotted = "10.0.0.1:6346\r\n";
    const std::string close = "Connection: Close\r\n";
    const std::string keep = "Connection: Keep-Alive\r\n";
    const std::string open = "Range: bytes=1000-\r\n\r\n";
    const std::string closed = "Range: bytes=1000-4999\r\n\r\n";
    // Each form is compared as a whole, because the order of the header lines counts too. The
    // forms differ in version, in Node and Host, in the agent named, in Connection and in whether
    // the range is closed; a closed one ends at fileSize - 1 = 4999. All the HTTP/1.1 forms carry
    // Host.
    const std::string expected[RequestVariantCount] = {
        get10 + "Node: " + padded + own + close + open,
        get10 + "Node: " + padded + own + close + closed,
        get10 + "Node: " + padded + own + keep + open,
        get11 + "Node: " + padded + "Host: " + dotted + own + keep + closed,
        get10 + "Node: " + dotted + theirs + close + open,
        get11 + "Node: " + dotted + "Host: " + dotted + theirs + close + open,
        get11 + "Node: " + dotted + "Host: " + dotted + theirs + keep + closed,
        get11 + "Host: " + dotted + theirs + keep + closed,
        get11 + "Host: " + dotted + "User-Agent: Gnucleus 1.8.4.0\r\n" + keep + closed,
        get11 + "Host: " + padded + own + close + open,
    };
    for (int v = 0; v < RequestVariantCount; ++v)
        EXPECT_EQ(BuildRequest(v, f), expected[v]) << "variant " << v;
    // Form 3 has Node with the padded address, Host, Keep-Alive and a closed range, which makes it
    // the longest for these fields. This length is what has to fit, whichever form is sent.
    EXPECT_EQ(LongestRequest(f), expected[3].size());

    EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
    // Encoding goes byte by byte, so the two UTF-8 bytes of the accented letter give two escapes.
    // Carriage return and line feed are escaped as well; raw ones in a file name would end the
    // request line early.
    EXPECT_EQ(PercentEncode("/%?#\r\n\xc3\xa9"), "%2F%25%3F%23%0D%0A%C3%A9");

    DownloadBranches branches;
    branches.root.NetworkStatus = 2;
    EXPECT_EQ(OwnUserAgent(), "Vandrel 3.3.2");
}

TEST(DownloadResponse, StatusAndServerHeader) {
    // The status text ends at the first line end and is turned to capitals, which is the form the
    // table for ClassifyStatus uses.
    EXPECT_EQ(ResponseStatusText("HTTP/1.1 206 Partial content\r\nServer: x\r\n"),
              "HTTP/1.1 206 PARTIAL CONTENT");
    // A line without an end is cut: of 60 letters 41 remain, so an endless status line cannot grow
    // the text.
    EXPECT_EQ(ResponseStatusText(std::string(60, 'a')), std::string(41, 'A'));

    struct Status {
        const char* text;
        ResponseKind kind;
    };
    static constexpr Status Statuses[] = {
        {"HTTP/1.0 404 NOT FOUND", ResponseKind::NotFound},
        {"HTTP/1.1 409 CONFLICT", ResponseKind::NotFound},
        {"HTTP/1.1 200 OK", ResponseKind::Accepted},
        {"HTTP/1.1 206 PARTIAL", ResponseKind::Accepted},
        {"HTTP/1.1 503 BUSY", ResponseKind::Busy},
        {"HTTP/1.1 429 BANNED FOR 5M", ResponseKind::Banned},
        {"HTTP/1.1 400 BAD REQUEST", ResponseKind::Other},
    };
    for (const Status& s : Statuses)
        EXPECT_EQ(ClassifyStatus(s.text), s.kind) << s.text;

    struct Server {
        std::string chunk;
        const char* agent;
    };
    // The last three rows give no agent. One breaks off before the line end, so the name could be
    // incomplete. One has its Server line behind a long header, at offset 17 + 80 = 97, too far
    // back to be found. The last has no such header at all.
    const Server servers[] = {
        {"HTTP/1.1 200 OK\r\nServer: Vandrel 3.3.2\r\n\r\n", "Vandrel 3.3.2"},
        {"HTTP/1.1 200 OK\r\nServer: Agent/9.0.1\r\n\r\n", "Agent/9.1.1"},
        {"HTTP/1.1 200 OK\r\nServer: Agent/2.5\r\n\r\n", "Agent/3.5"},
        {"HTTP/1.1 200 OK\r\nServer: NoDigits\r\n\r\n", "NoDigits"},
        {"HTTP/1.1 200 OK\r\nServer: Agent/2.5", ""},
        {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(70, 'x') + "\r\nServer: Agent/2.5\r\n", ""},
        {"HTTP/1.1 200 OK\r\n\r\n", ""},
    };
    for (const Server& s : servers)
        EXPECT_EQ(ResponseServerAgent(s.chunk), s.agent) << s.chunk;
}

TEST(SourcePace, FourRequestsAMinuteForAForeignAddressAndFiveMinutesAfterABan) {
    tSourcePace pace;
    const std::string foreign = "010.000.000.001", vandrel = "010.000.000.002";
    // The pace has to learn from an answer what kind of servent an address has; the same requests
    // then lead to different results for the two.
    pace.NoteServer(foreign, false);
    pace.NoteServer(vandrel, true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(pace.MayRequest(foreign, T0 + i * 10 * Second));
        pace.NoteRequest(foreign, T0 + i * 10 * Second);
        pace.NoteRequest(vandrel, T0 + i * 10 * Second);
    }
    // The four requests were at 0, 10, 20 and 30 seconds. At 59 all four still count; at 60 the
    // first is exactly a minute old and no longer does.
    EXPECT_FALSE(pace.MayRequest(foreign, T0 + 59 * Second));
    EXPECT_TRUE(pace.MayRequest(foreign, T0 + 60 * Second));
    EXPECT_TRUE(pace.MayRequest(vandrel, T0 + 31 * Second));
    // An address that was never noted may be asked at once, and asking about it creates no record:
    // the size further down is 2, not 3.
    EXPECT_TRUE(pace.MayRequest("010.000.000.003", T0));

    // A ban also holds for a Vandrel address, which the limit of four requests does not touch. It
    // ends exactly at 300 seconds.
    pace.NoteBanned(vandrel, T0);
    EXPECT_FALSE(pace.MayRequest(vandrel, T0 + 299 * Second));
    EXPECT_TRUE(pace.MayRequest(vandrel, T0 + 300 * Second));

    pace.Prune(T0 + 5 * Clock::OneMinute);
    EXPECT_EQ(pace.Size(), 2u);
    // The last requests were at 30 seconds, so both records have been due since 10:30 minutes and
    // the ban is long over.
    pace.Prune(T0 + 11 * Clock::OneMinute);
    EXPECT_EQ(pace.Size(), 0u);
}

TEST(SourcePace, ARecordGoesTenMinutesAfterItsLastRequestEvenWhenTheClockWentBack) {
    constexpr double Minute = Clock::OneMinute;
    tSourcePace pace;
    const std::string address = "010.000.000.001";
    pace.NoteServer(address, false);
    pace.NoteRequest(address, T0);
    pace.NoteRequest(address, T0 + 8 * Minute);
    // The age counts from the last request, at 8 minutes, so the record stays until 18. Counted
    // from the first it would be gone by now.
    pace.Prune(T0 + 11 * Minute);
    EXPECT_EQ(pace.Size(), 1u);
    // The clock set back: the last request is earlier than the one before.
    pace.NoteRequest(address, T0 + 2 * Minute);
    // The request noted last is the one at 2 minutes, so the record is due at 12. Taking the
    // latest time instead would hold it until 18.
    pace.Prune(T0 + 12 * Minute);
    EXPECT_EQ(pace.Size(), 0u);
    // Gone and back: it is a new record, not held by the notes of the old one.
    pace.NoteRequest(address, T0 + 13 * Minute);
    // Nine minutes after the new request the record stays; at 23 minutes, exactly ten after it, it
    // goes.
    pace.Prune(T0 + 22 * Minute);
    EXPECT_EQ(pace.Size(), 1u);
    EXPECT_TRUE(pace.MayRequest(address, T0 + 13 * Minute));
    pace.Prune(T0 + 23 * Minute);
    EXPECT_EQ(pace.Size(), 0u);
}
} // namespace
