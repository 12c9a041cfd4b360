// Files asked for by content hash: "/uri-res/N2R?urn:sha1:" serves the library file with
// that SHA-1 with the answers and ranges of "/get/", and nothing else.
#include "LoopbackNode.h"

#include "sharing/ContentHash.h"
#include "sharing/PathText.h"

#include <gtest/gtest.h>

namespace {
class UploadByHashTest : public LoopbackNodeTest {
protected:
    UploadByHashTest() : song(AddFile("song.mp3", 1000)) {
        song.SetHash(Sha1Base32(Content(1000)));
    }

    // The whole answer of one request from a fresh peer, once the node has closed.
    std::string Answer(const std::string& request) {
        RawPeer peer("127.0.0.2", port);
        peer.Send(request);
        EXPECT_TRUE(peer.WaitClosed()) << request.substr(0, 70);
        return peer.received;
    }

    TSharedFile& song;
};

std::string OkHead(const std::string& range) {
    return "HTTP/1.1 200 OK\r\nServer: Vandrel 3.3\r\nAccept-Ranges: bytes\r\nContent-Range: "
           "bytes=" +
           range + "\r\n\r\n";
}

const std::string NotFound = "HTTP/1.1 404 NOT FOUND\r\n\r\n";
} // namespace

TEST_F(UploadByHashTest, TheHashedFileIsServedWithAndWithoutRange) {
    const std::string urn = "urn:sha1:" + song.Hash();
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::string content = Content(1000);
    const Case cases[] = {
        {"GET /uri-res/N2R?" + urn + " HTTP/1.1\r\nHost: x\r\n\r\n",
         OkHead("0-999/1000") + content},
        {"GET /uri-res/N2R?" + urn + " HTTP/1.0\r\nRange: bytes=500-\r\n\r\n",
         OkHead("500-999/1000") + content.substr(500)},
        {"GET /uri-res/N2R?" + urn + " HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n",
         OkHead("10-19/1000") + content.substr(10, 10)},
        // Base32 in lower case names the same file.
        {"GET /uri-res/N2R?urn:sha1:" + AsciiLower(song.Hash()) + " HTTP/1.1\r\n\r\n",
         OkHead("0-999/1000") + content},
    };
    int32_t uploaded = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(Answer(c.request) == c.answer) << c.request.substr(0, 70);
        uploaded += int32_t(c.answer.size() - c.answer.find("\r\n\r\n") - 4);
    }
    EXPECT_EQ(song.UploadedBytes, uploaded);
}

TEST_F(UploadByHashTest, UnknownHashesAndOtherResourcesGetNotFoundAndNothingOutside) {
    const std::string secret = Base() + "/secret.txt";
    std::ofstream(secret) << "SECRET-OUTSIDE-THE-LIBRARY";
    AddFile("unhashed.mp3", 200, 1); // no hash: found by no hash
    const std::string requests[] = {
        "GET /uri-res/N2R?urn:sha1:" + Sha1Base32(Content(200, 1)) + " HTTP/1.1\r\n\r\n",
        "GET /uri-res/N2R?urn:sha1:" + Sha1Base32("SECRET-OUTSIDE-THE-LIBRARY") +
            " HTTP/1.1\r\n\r\n",
        "GET /uri-res/N2R?urn:sha1:../../secret.txt HTTP/1.1\r\n\r\n",
        "GET /uri-res/N2R?" + secret + " HTTP/1.1\r\n\r\n",
        "GET /uri-res/N2R?urn:sha1:" + song.Hash() + "/../../secret.txt HTTP/1.1\r\n\r\n",
        "GET /uri-res/N2X?urn:sha1:" + song.Hash() + " HTTP/1.1\r\n\r\n",
        "GET /uri-res/../get/1/secret.txt HTTP/1.1\r\n\r\n",
    };
    for (const std::string& request : requests)
        EXPECT_EQ(Answer(request), NotFound) << request.substr(0, 70);
    EXPECT_EQ(song.UploadedBytes, 0);

    // A line that never ends gets no answer and is closed at once, like one of "/get/".
    RawPeer peer("127.0.0.2", port);
    peer.Send("GET /uri-res/N2R?urn:sha1:" + song.Hash());
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_EQ(peer.received, "");
}

TEST_F(UploadByHashTest, ABusyNodeAnswersBusyWhateverTheHash) {
    sending = false; // the first upload stays
    RawPeer first("127.0.0.2", port);
    first.Send("GET /uri-res/N2R?urn:sha1:" + song.Hash() + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 1; }, PeerWaitMs));
    RawPeer second("127.0.0.2", port);
    second.Send("GET /uri-res/N2R?urn:sha1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(second.WaitClosed());
    EXPECT_EQ(second.received, "HTTP/1.1 503 SERVER BUSY\r\n\r\n") << "one upload per peer";
}
