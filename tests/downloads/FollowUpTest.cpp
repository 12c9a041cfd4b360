// One block connection that serves several pieces: a Vandrel source that sends on past the
// piece (the stream goes on into the next missing range), and a servent that caps each answer
// and keeps the connection open (the next part is asked for on the same connection).
#include "DriverFixture.h"
#include "TestHttpServer.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "platform/QueuedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
constexpr int32_t Piece = 1048576; // a tenth of these files is below it

// The pieces of the download in offset order, read back and joined.
std::string JoinedPieces(const std::string& cacheDir, const std::string& prefix) {
    std::vector<CachedPiece> pieces = CachedPieces(prefix);
    std::sort(pieces.begin(), pieces.end(),
              [](const CachedPiece& a, const CachedPiece& b) { return a.start < b.start; });
    std::string joined;
    for (const CachedPiece& piece : pieces) {
        if (piece.start != int32_t(joined.size())) return "gap at " + std::to_string(piece.start);
        std::ifstream in(cacheDir + piece.name, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), {});
    }
    return joined;
}

// What a Vandrel source answers: the rest of the file from the asked offset, then the close.
HttpReply WholeRest(const std::string& request, int32_t size, int32_t sendUpTo) {
    const int32_t start = RangeStartOf(request);
    const int32_t end = std::min(size, sendUpTo);
    return HttpReply{
        "HTTP/1.1 200 OK\r\nServer: Vandrel 3.3\r\nContent-Range: bytes=" + std::to_string(start) +
        "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n\r\n" +
        PatternBytes(start, std::max(0, end - start))};
}

// A servent that gives at most 512 KB on a first answer and 1 MB on later ones, in the
// standard form, and keeps the connection open (or closes it after each answer).
struct CappingServent {
    int32_t size;
    bool keepOpen = true;
    std::string rangeForm = "bytes ";
    int32_t answered = 0; // on the current connection
    int32_t lastConnections = 0;

    HttpReply operator()(const std::string& request, int connections) {
        if (connections != lastConnections) answered = 0;
        lastConnections = connections;
        const int32_t start = RangeStartOf(request);
        const int32_t cap = answered++ == 0 ? 512 * 1024 : 1024 * 1024;
        const int32_t end = std::min(size, start + cap) - 1;
        return HttpReply{
            "HTTP/1.1 206 Partial Content\r\nServer: Servent/6.9\r\nContent-Range: " + rangeForm +
                std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size) +
                "\r\nContent-Length: " + std::to_string(end - start + 1) + "\r\n" +
                (keepOpen ? "" : "Connection: close\r\n") + "\r\n" +
                PatternBytes(start, end - start + 1),
            !keepOpen};
    }
};

class FollowUp : public DriverTest {
protected:
    // One block fetch from a new source at the server, run until the connection closed, then
    // freed so that its last piece is merged.
    TDownload_Node* FetchUntilClosed(TDownload& download, TestHttpServer& server,
                                     int timeoutMs = 20000) {
        connections.Pace = tSourcePace();
        TDownload_Node* source = AddLoopbackSource(download, server.Port());
        driver.StartBlockFetch(*source);
        if (!source->Connection || !WaitForClose(source, timeoutMs)) return nullptr;
        streamed = source->Connection->PiecesStreamed;
        requests = source->Connection->Requests;
        ClearIdle();
        return source;
    }
    int streamed = 0;
    int requests = 0;
};

TEST_F(FollowUp, AVandrelStreamGoesOnThroughEveryPieceOnOneRequest) {
    constexpr int32_t Size = 3 * Piece + 300000;
    TDownload* download = AddDownload("song.mp3", Size, 1);
    TestHttpServer server([](const std::string& r) { return WholeRest(r, Size, Size); });
    ASSERT_NE(FetchUntilClosed(*download, server), nullptr);

    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(streamed, 3);
    // The same pieces as one request per piece gives: the first confirmed, the later ones
    // waiting for a second source, each in its own file at its own offset.
    std::vector<CachedPiece> pieces = CachedPieces("000001");
    std::sort(pieces.begin(), pieces.end(),
              [](const CachedPiece& a, const CachedPiece& b) { return a.start < b.start; });
    ASSERT_EQ(pieces.size(), 4u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].start, int32_t(i) * Piece);
        EXPECT_EQ(pieces[i].confirmed, i == 0);
    }
    EXPECT_EQ(JoinedPieces(branches.root.CacheDir, "000001"), PatternBytes(0, Size));
    EXPECT_EQ(download->Downloaded, Size);
    int64_t present = 0;
    EXPECT_TRUE(download->GetBlocks().AllPresent(present));
}

TEST_F(FollowUp, ADiskThatFallsBehindHoldsTheStreamAndLosesNothingTheSourceSentBeforeItClosed) {
    constexpr int32_t Size = Piece + 200000;
    TDownload* download = AddDownload("song.mp3", Size, 1);
    TestHttpServer server([](const std::string& r) { return WholeRest(r, Size, Size); });
    connections.Pace = tSourcePace();
    TDownload_Node* source = AddLoopbackSource(*download, server.Port());
    QueuedFileWriter::HoldWrites(true);
    driver.StartBlockFetch(*source);
    ASSERT_NE(source->Connection, nullptr);
    // The source sends the rest and closes while the first piece waits for the disk.
    WaitUntil([] { return false; }, 500);
    const uint8_t stateWhileHeld = source->Connection->ConnState;
    const int32_t takenWhileHeld = source->Connection->BytesWritten;
    QueuedFileWriter::HoldWrites(false);
    EXPECT_NE(stateWhileHeld, ConnClosed);
    EXPECT_EQ(takenWhileHeld, Piece) << "nothing is taken past the piece that waits";
    ASSERT_TRUE(WaitForClose(source));
    EXPECT_EQ(source->Connection->PiecesStreamed, 1);
    ClearIdle();

    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(CachedPieces("000001").size(), 2u);
    EXPECT_TRUE(JoinedPieces(branches.root.CacheDir, "000001") == PatternBytes(0, Size));
    EXPECT_EQ(download->Downloaded, Size);
}

TEST_F(FollowUp, AStreamEndsWhereAnotherConnectionFetchesAndAShortStopLeavesAShortPiece) {
    constexpr int32_t Size = 4 * Piece;
    {
        TDownload* download = AddDownload("song.mp3", Size, 1);
        download->GetBlocks().MarkFetching(Piece, 2 * Piece - 1); // another connection's
        TestHttpServer server([](const std::string& r) { return WholeRest(r, Size, Size); });
        ASSERT_NE(FetchUntilClosed(*download, server), nullptr);
        EXPECT_EQ(streamed, 0);
        std::vector<Range> ranges = RangesOf(download->GetBlocks());
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges, (std::vector<Range>{{0, Piece - 1, BlockConfirmed},
                                              {Piece, 2 * Piece - 1, BlockFetching},
                                              {2 * Piece, Size - 1, BlockMissing}}));
        delete download;
    }
    {
        TDownload* download = AddDownload("song.mp3", Size, 2);
        TestHttpServer server(
            [](const std::string& r) { return WholeRest(r, Size, Piece + Piece / 2); });
        ASSERT_NE(FetchUntilClosed(*download, server), nullptr);
        EXPECT_EQ(streamed, 1);
        EXPECT_EQ(JoinedPieces(branches.root.CacheDir, "000002"),
                  PatternBytes(0, Piece + Piece / 2));
        EXPECT_EQ(NextMissingStart(*download, 0), Piece + Piece / 2);
        delete download;
    }
}

TEST_F(FollowUp, ACappingServentIsAskedAgainOnTheConnectionItKeepsOpen) {
    constexpr int32_t Size = 5 * Piece + 12345;
    struct Case {
        const char* name;
        bool keepOpen;
        const char* rangeForm;
    };
    static constexpr Case Cases[] = {
        {"kept open, standard form", true, "bytes "},
        {"kept open, older form", true, "bytes="},
        {"closed after each answer", false, "bytes "},
    };
    int32_t id = 0;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        TDownload* download = AddDownload("song.mp3", Size, ++id);
        CappingServent servent{Size, c.keepOpen, c.rangeForm};
        TestHttpServer* serverRef = nullptr;
        TestHttpServer server(
            [&](const std::string& r) { return servent(r, serverRef->connections); });
        serverRef = &server;
        ASSERT_NE(FetchUntilClosed(*download, server), nullptr);
        EXPECT_EQ(server.connections, 1);
        const std::string prefix = ZeroPad(id, 6);
        if (c.keepOpen) {
            // 512 KB, then 1 MB a time: every byte on one connection.
            EXPECT_EQ(requests, 6);
            EXPECT_EQ(JoinedPieces(branches.root.CacheDir, prefix), PatternBytes(0, Size));
            int64_t present = 0;
            EXPECT_TRUE(download->GetBlocks().AllPresent(present));
        } else {
            EXPECT_EQ(requests, 1);
            EXPECT_EQ(JoinedPieces(branches.root.CacheDir, prefix), PatternBytes(0, 512 * 1024));
            EXPECT_EQ(NextMissingStart(*download, 0), 512 * 1024);
        }
        delete download;
    }
}

TEST_F(FollowUp, AResponseForAnotherRangeThanAskedIsRefusedUnwritten) {
    constexpr int32_t Size = 2 * Piece;
    static constexpr const char* Ranges[] = {"bytes 100-199/2097152", "bytes 0-99/5000",
                                             "bytes 0-x/2097152", "bytes 99-0/2097152"};
    int32_t id = 0;
    for (const char* range : Ranges) {
        SCOPED_TRACE(range);
        TDownload* download = AddDownload("song.mp3", Size, ++id);
        TestHttpServer server([&](const std::string&) {
            return HttpReply{"HTTP/1.1 206 Partial Content\r\nServer: Servent/6.9\r\n"
                             "Content-Range: " +
                             std::string(range) + "\r\nContent-Length: 100\r\n\r\n" +
                             PatternBytes(100, 100)};
        });
        TDownload_Node* source = FetchUntilClosed(*download, server);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(CachedPieces(ZeroPad(id, 6)).empty());
        EXPECT_EQ(download->Downloaded, 0);
        EXPECT_EQ(NextMissingStart(*download, 0), 0);
        delete download;
    }
}

TEST_F(FollowUp, ANewBlockTakesTheFarHalfOfTheLongestFetchWhenNothingElseIsMissing) {
    constexpr int32_t Size = 30 * Piece; // blocks of 3 MB
    TDownload* download = AddDownload("song.mp3", Size, 1);
    download->GetBlocks().MarkConfirmed(0, Piece - 1);
    download->GetBlocks().MarkConfirmed(4 * Piece, Size - 1);
    // A source that answers nothing keeps its fetch of the one missing run open.
    TestHttpServer silent([](const std::string&) { return HttpReply{"", false}; });
    const auto fetch = [&] {
        TDownload_Node* source = AddLoopbackSource(*download, silent.Port());
        source->Quality = QualityTrusted;
        driver.StartBlockFetch(*source);
        return source->Connection;
    };
    tConnectionDownload* first = fetch();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RangeEnd, 4 * Piece - 1);

    tConnectionDownload* second = fetch();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->RangeStart, 2 * Piece + Piece / 2);
    EXPECT_EQ(second->RangeEnd, 4 * Piece - 1);
    EXPECT_EQ(first->RangeEnd, 2 * Piece + Piece / 2 - 1);

    // Halves of 768 KB are not worth their request.
    EXPECT_EQ(fetch(), nullptr);
}
} // namespace
