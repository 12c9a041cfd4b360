// Serving files to peers: the answers, the ranges and bytes, admission, stalled and
// aborting peers, and request lines that must never serve anything outside the library.
#include "LoopbackNode.h"

#include "gnutella/NodeLst.h"
#include "sharing/ConnectionUpload.h"
#include "sharing/UploadAdmission.h"
#include "sharing/UploadRows.h"

#include <gtest/gtest.h>

namespace {
class UploadTest : public LoopbackNodeTest {
protected:
    // The 1000 bytes of song.mp3 have positions 0 to 999, on which the expected ranges below are
    // built.
    UploadTest() : song(AddFile("song.mp3", 1000)) {}

    // An upload held open: sending stays off, so it neither finishes nor frees.
    std::unique_ptr<RawPeer> HoldUpload(const std::string& from, const std::string& agent = "") {
        // Callers must switch sending off first, as this helper does not. The count is taken
        // before the request goes out, and the wait for one more makes sure that this upload was
        // admitted before the next peer asks.
        auto peer = std::make_unique<RawPeer>(from, port);
        const std::size_t before = Uploads();
        // The agent text is inserted as whole header lines, each with its own line end. When it is
        // empty, the last line break directly closes the request head.
        peer->Send("GET " + Url(song, "song.mp3") + " HTTP/1.1\r\n" + agent + "\r\n");
        EXPECT_TRUE(WaitUntil([&] { return Uploads() == before + 1; }, PeerWaitMs)) << from;
        return peer;
    }

    TSharedFile& song;
};

// The expected head is spelled out in full, so any change to its text or order fails the tests.
// The status is 200 for a partial range too, and the range is written with an equals sign after
// "bytes".
std::string OkHead(const std::string& range) {
    return "HTTP/1.1 200 OK\r\nServer: Vandrel 3.3\r\nAccept-Ranges: bytes\r\nContent-Range: "
           "bytes=" +
           range + "\r\n\r\n";
}
} // namespace

TEST_F(UploadTest, RangesAreServedWithTheExactHeadAndTheFilesBytes) {
    struct Case {
        QStringList curlRange;
        std::string contentRange;
        std::size_t first, count;
    };
    // Both ends of a range are inclusive, so 0-0 is one byte. An end beyond the file is cut to the
    // last byte: 990-5000 becomes 990-999, which is 10 bytes.
    const Case cases[] = {
        {{}, "0-999/1000", 0, 1000},
        {{"-r", "500-"}, "500-999/1000", 500, 500},
        {{"-r", "0-99"}, "0-99/1000", 0, 100},
        {{"-r", "0-0"}, "0-0/1000", 0, 1},
        {{"-r", "999-999"}, "999-999/1000", 999, 1},
        {{"-r", "990-5000"}, "990-999/1000", 990, 10},
    };
    const std::string content = Content(1000);
    int32_t uploaded = 0;
    for (const Case& c : cases) {
        const CurlAnswer answer = Curl("127.0.0.2", Url(song, "song.mp3"), c.curlRange);
        EXPECT_EQ(answer.exitCode, 0) << c.contentRange;
        EXPECT_EQ(answer.head, OkHead(c.contentRange));
        EXPECT_TRUE(answer.body == content.substr(c.first, c.count)) << c.contentRange;
        uploaded += int32_t(c.count);
        // The count adds up over the requests and leaves out the head: 1000, 1500, 1600, 1601,
        // 1602 and finally 1612.
        EXPECT_EQ(song.UploadedBytes, uploaded) << c.contentRange;
    }
    // The peer can have its whole answer before the node lets go of the upload, so this has to
    // wait instead of checking once.
    EXPECT_TRUE(WaitUntil([&] { return Uploads() == 0; }, PeerWaitMs)) << "finished uploads go";
}

TEST_F(UploadTest, RangesWithoutAByteOfTheFileAreRefusedAtOnce) {
    const std::string refused = "HTTP/1.1 416 Requested Range Not Satisfiable\r\n\r\n";
    // 1000 is already one past the last byte, and 500-100 runs backwards. An end of 99999999999
    // does not fit in 32 bits and is refused even with a start of 0, whereas the smaller excess in
    // 990-5000 is cut to the file.
    for (const char* range :
         {"1000-", "1000-1000", "5000-", "500-100", "0-99999999999", "99999999999-"}) {
        RawPeer peer("127.0.0.2", port);
        peer.Send("GET " + Url(song, "song.mp3") + " HTTP/1.1\r\nRange: bytes=" + range +
                  "\r\n\r\n");
        EXPECT_TRUE(peer.WaitClosed()) << range;
        EXPECT_EQ(peer.received, refused) << range;
        EXPECT_EQ(Uploads(), 0u) << "no slot taken: " << range;
    }
    // Each of the six ranges is counted once as refused, which shows that the 416 came from the
    // range check.
    EXPECT_EQ(PresentUploadConnections->Answers.rangeRefused, 6u);
    EXPECT_EQ(song.UploadedBytes, 0);
}

TEST_F(UploadTest, UnknownIndexOrWrongNameGetsTheNotFoundText) {
    // Index and name must both fit: a known index with another name fails, and so does the right
    // name with something added after it.
    const std::string urls[] = {"/get/999/song.mp3", Url(song, "other.mp3"),
                                Url(song, "song.mp3.exe"), "/get/0/song.mp3"};
    for (const std::string& url : urls) {
        const CurlAnswer answer = Curl("127.0.0.2", url);
        EXPECT_EQ(answer.head, "HTTP/1.1 404 NOT FOUND\r\n\r\n") << url;
        EXPECT_EQ(answer.body, "") << url;
    }
    EXPECT_EQ(song.UploadedBytes, 0);
}

TEST_F(UploadTest, NameFormsIgnoreCaseAndPercentEncoding) {
    TSharedFile& spaced = AddFile("Live Set/Night Drive.ogg", 300, 1);
    // The leading slash is dropped because the URL already has one before the name. The same path
    // with its slash kept is among the refused cases below.
    const std::string path = spaced.FullPath().substr(1);
    // Each space becomes "%20", which holds no space itself, so the search moves on and the loop
    // ends.
    auto encoded = [](std::string text) {
        for (std::size_t at; (at = text.find(' ')) != std::string::npos;)
            text.replace(at, 1, "%20");
        return text;
    };
    struct Case {
        std::string name;
        bool served;
    };
    // Two forms are accepted, the bare file name and the full path without its first slash. A part
    // of the path such as "Live Set/Night Drive.ogg" is neither. "%2B" decodes to a plus sign,
    // which does not match the space.
    const Case cases[] = {
        {"Night Drive.ogg", true},
        {"NIGHT DRIVE.OGG", true},
        {"night%20drive.ogg", true},
        {"Night%2BDrive.ogg", false},
        {path, true},
        {encoded(path), true},
        {spaced.FullPath(), false},
        {"../Night Drive.ogg", false},
        {"Live Set/Night Drive.ogg", false},
        {"Night Drive", false},
    };
    for (const Case& c : cases) {
        RawPeer peer("127.0.0.3", port);
        peer.Send("GET " + Url(spaced, c.name) + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(peer.WaitClosed()) << c.name;
        if (c.served)
            EXPECT_EQ(peer.received, OkHead("0-299/300") + Content(300, 1)) << c.name;
        else
            EXPECT_EQ(peer.received, "HTTP/1.1 404 NOT FOUND\r\n\r\n") << c.name;
    }
}

TEST_F(UploadTest, TheAddedNameStillServesAfterARename) {
    // The name is copied before the path changes, so the old URL can still be built afterwards.
    const std::string added(song.AddedName());
    // The library entry and the file on disk must both move before the first request, because the
    // old name also has to lead to the file at its new place.
    song.SetFullPath(ShareDir() + "/renamed.mp3");
    std::filesystem::rename(ShareDir() + "/song.mp3", ShareDir() + "/renamed.mp3");
    EXPECT_EQ(Curl("127.0.0.2", Url(song, added)).head, OkHead("0-999/1000"));
    EXPECT_EQ(Curl("127.0.0.2", Url(song, "renamed.mp3")).head, OkHead("0-999/1000"));
}

TEST_F(UploadTest, SamePeerTwiceAndTheFifthOrdinaryPeerAreBusy) {
    sending = false;
    // A score of 499 is far below this average, which holds these peers to the four ordinary
    // slots. An average of 499 or less would make them good peers with more room.
    Branches.nodes->AverageScore = 100000; // unknown peers score 499: ordinary
    const auto first = HoldUpload("127.0.0.2");
    // Only one of the four slots is taken here, so the refusal comes from the rule of one upload
    // per peer.
    CurlAnswer again = Curl("127.0.0.2", Url(song, "song.mp3"));
    EXPECT_EQ(again.head, "HTTP/1.1 503 SERVER BUSY\r\n\r\n");
    EXPECT_EQ(again.body, "");

    std::vector<std::unique_ptr<RawPeer>> held;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
        held.push_back(HoldUpload(from));
    ASSERT_EQ(Uploads(), 4u);
    EXPECT_EQ(Curl("127.0.0.6", Url(song, "song.mp3")).head, "HTTP/1.1 503 SERVER BUSY\r\n\r\n");
    // The file does not exist, yet the answer is 503 and not 404.
    EXPECT_EQ(Curl("127.0.0.6", "/get/999/unknown").head, "HTTP/1.1 503 SERVER BUSY\r\n\r\n")
        << "admission comes before the look-up";

    // Peers that we download from get up to twelve slots in all.
    IsDownloadingFrom = [](const std::string&) { return true; };
    // Addresses 7 to 14 are eight more peers, which with the four already held make twelve. The
    // peer at address 15 is the thirteenth and is refused although it counts as a partner too.
    for (int i = 7; i < 15; ++i)
        held.push_back(HoldUpload("127.0.0." + std::to_string(i)));
    EXPECT_EQ(Uploads(), 12u);
    EXPECT_EQ(Curl("127.0.0.15", Url(song, "song.mp3")).head, "HTTP/1.1 503 SERVER BUSY\r\n\r\n");
}

TEST_F(UploadTest, AdmissionRules) {
    struct Case {
        const char* what;
        UploadAdmissionFacts facts;
        UploadVerdict verdict;
    };
    // Our status 3; an unknown peer scores 499.
    auto facts = [](int uploads, int peerStatus, int average, bool partner, double down,
                    double up) {
        UploadAdmissionFacts f;
        f.currentUploads = uploads;
        f.peerNetworkStatus = peerStatus;
        f.ownNetworkStatus = 3;
        f.peerScore = 499;
        f.averageScore = average;
        f.partner = partner;
        f.downloadRate = down;
        f.uploadRate = up;
        return f;
    };
    using enum UploadVerdict;
    // With no uploads running and no bandwidth used, the only reason left to refuse is that this
    // peer is already uploading.
    UploadAdmissionFacts uploading = facts(0, 0, 0, false, 0, 0);
    uploading.peerUploading = true;
    // The slot limits are 4 for ordinary peers, 8 for good ones and 12 for partners. The upload
    // rate must stay under once, twice or three times the download rate: at 5000 a partner passes
    // with 14999 and fails with 15000. A peer is good when its score reaches the average or its
    // status equals ours. With no download the allowance does not fall to zero, as 1455 still
    // passes.
    const Case cases[] = {
        {"same peer", uploading, PeerUploading},
        {"ordinary, 3 running", facts(3, 0, 1000, false, 0, 0), Admitted},
        {"ordinary, 4 running", facts(4, 0, 1000, false, 0, 0), SlotsTaken},
        {"good by score, 7 running", facts(7, 0, 499, false, 0, 0), Admitted},
        {"good by status, 8 running", facts(8, 3, 1000, false, 0, 0), SlotsTaken},
        {"partner, 11 running", facts(11, 0, 1000, true, 0, 0), Admitted},
        {"partner, 12 running", facts(12, 0, 1000, true, 0, 0), SlotsTaken},
        {"floor of the allowance", facts(0, 0, 1000, false, 0, 1455), Admitted},
        {"above the floor", facts(0, 0, 1000, false, 0, 1456), BandwidthSpent},
        {"ordinary: once the download rate", facts(0, 0, 1000, false, 5000, 4999), Admitted},
        {"ordinary: not above it", facts(0, 0, 1000, false, 5000, 5000), BandwidthSpent},
        {"good: twice", facts(0, 0, 499, false, 5000, 9999), Admitted},
        {"partner: three times", facts(0, 0, 1000, true, 5000, 14999), Admitted},
        {"partner: not above", facts(0, 0, 1000, true, 5000, 15000), BandwidthSpent},
        {"higher status, any upload rate", facts(7, 4, 1000, false, 0, 1e9), Admitted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeUpload(c.facts), c.verdict) << c.what;
}

TEST_F(UploadTest, AStatusThatNoNodeCanComputeCountsAsNone) {
    UploadMeter = tSpeedStatistics(); // buckets from the test's clock
    UploadMeter.Add(1e9);             // far beyond any allowance: only a higher status is served
    // The added bytes show up in the recent rate only once the clock has moved on. The assertion
    // after this stops the test if the rate is too low to make the bandwidth rule refuse anyone.
    SetNow(Now() + 6 * Clock::OneSecond);
    ASSERT_GT(UploadMeter.RecentRate(), 1e6);
    struct Case {
        const char* agent;
        const char* answer;
    };
    // The last number of the agent is taken as the peer's status. 4 and 6 are accepted as higher
    // than ours and pass despite the spent bandwidth. 7, 99 and -5 count as no status, so the
    // bandwidth rule refuses them.
    const Case cases[] = {{"Vandrel 3.3.99", "HTTP/1.1 503"},
                          {"Vandrel 3.3.7", "HTTP/1.1 503"},
                          {"Vandrel 3.3.-5", "HTTP/1.1 503"},
                          {"Vandrel 3.3.6", "HTTP/1.1 200"},
                          {"Vandrel 3.3.4", "HTTP/1.1 200"}};
    int from = 2;
    for (const Case& c : cases) {
        // Each case comes from a new address, so an upload left from an earlier case cannot cause
        // a 503 under the rule of one per peer.
        RawPeer peer("127.0.0." + std::to_string(from++), port);
        peer.Send("GET " + Url(song, "song.mp3") + " HTTP/1.1\r\nUser-Agent: " + c.agent +
                  "\r\n\r\n");
        // Twelve characters are "HTTP/1.1" with a space and the three digits of the status, which
        // is all that gets compared.
        EXPECT_TRUE(peer.WaitFor(12)) << c.agent;
        EXPECT_EQ(peer.received.substr(0, 12), c.answer) << c.agent;
    }
}

TEST_F(UploadTest, APeerThatStopsReadingHoldsABoundedAmountAndResumes) {
    // 24 MiB is meant to be more than the buffers between node and peer can hold, so the upload
    // has to stall before its end.
    const std::size_t size = 24u << 20;
    TSharedFile& big = AddFile("big.bin", size, 2);
    RawPeer peer("127.0.0.2", port);
    peer.SetReading(false);
    peer.Send("GET " + Url(big, "big.bin") + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 1; }, PeerWaitMs));
    // This refers to the live connection, which goes away when the upload ends, so it must not be
    // used once the peer reads again.
    tConnectionUpload& upload = *PresentUploadConnections->Items[0];
    // Once the system's buffers are full the upload backs off and waits for room.
    int64_t sent = -1;
    // Runs until two looks 200 ms apart give the same count, for at most 100 rounds. Starting from
    // -1 forces at least one round, and a condition that is never true turns WaitUntil into a
    // plain delay.
    for (int i = 0; i < 100 && upload.BytesSent() != sent; ++i) {
        sent = upload.BytesSent();
        WaitUntil([] { return false; }, 200);
    }
    EXPECT_EQ(upload.BytesSent(), sent) << "nothing more is taken while the peer reads nothing";
    // Together with the upper bound below, this pins the pending output to exactly SendLimit: the
    // queue is filled up to the limit and not beyond it.
    EXPECT_GE(upload.Socket->Socket->PendingOutput(), TcpSocket::SendLimit);
    EXPECT_GT(upload.Backoff, 0);
    EXPECT_LT(sent, int64_t(size));
    EXPECT_LE(upload.Socket->Socket->PendingOutput(), TcpSocket::SendLimit);
    // The file's count follows the upload while it runs and is not first added at the end.
    EXPECT_EQ(big.UploadedBytes, upload.BytesSent());

    peer.SetReading(true);
    const std::string head = OkHead("0-" + std::to_string(size - 1) + "/" + std::to_string(size));
    ASSERT_TRUE(peer.WaitClosed(60000)) << "received " << peer.received.size();
    EXPECT_EQ(peer.received.size(), head.size() + size);
    // Comparing every byte shows that the pause neither lost nor repeated anything. EXPECT_TRUE
    // keeps a failure from printing 24 MiB.
    EXPECT_TRUE(peer.received == head + Content(size, 2));
    EXPECT_EQ(big.UploadedBytes, int32_t(size));
}

TEST_F(UploadTest, BytesSentCountWhenThePeerAbortsAndStalledUploadsGoAfterFortySeconds) {
    TSharedFile& big = AddFile("big.bin", 16u << 20, 3);
    {
        RawPeer peer("127.0.0.2", port);
        peer.Send("GET " + Url(big, "big.bin") + " HTTP/1.1\r\n\r\n");
        // Waiting for 1 MiB makes sure that the transfer is well under way before the peer closes.
        ASSERT_TRUE(peer.WaitFor(1u << 20));
        peer.Close();
    }
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 0; }, PeerWaitMs));
    // What was sent before the abort stays counted. The exact number depends on how much had been
    // handed over by then, so only the bounds are checked.
    EXPECT_GE(big.UploadedBytes, 1 << 20);
    EXPECT_LE(big.UploadedBytes, 16 << 20);
    // The stalled peer below asks for the same file, so its share is measured as the difference
    // from this value.
    const int32_t counted = big.UploadedBytes;

    // A range that ends beyond the file ends with it and completes.
    RawPeer late("127.0.0.3", port);
    late.Send("GET " + Url(song, "song.mp3") + " HTTP/1.1\r\nRange: bytes=900-5000\r\n\r\n");
    EXPECT_TRUE(late.WaitClosed());
    EXPECT_TRUE(late.received == OkHead("900-999/1000") + Content(1000).substr(900));
    EXPECT_EQ(song.UploadedBytes, 100);

    // A peer that reads nothing more: no progress until the idle rule frees the upload.
    RawPeer stalled("127.0.0.4", port);
    stalled.SetReading(false);
    stalled.Send("GET " + Url(big, "big.bin") + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 1; }, PeerWaitMs));
    // In 200 ms of real time nothing is closed, so the end of the upload that follows is due to
    // the clock being moved.
    EXPECT_FALSE(stalled.WaitClosed(200));
    // 41 seconds is just past the limit of forty, and setting the test's clock avoids a real wait.
    SetNow(Now() + 41 * Clock::OneSecond);
    EXPECT_TRUE(WaitUntil([&] { return Uploads() == 0; }, PeerWaitMs));
    // Less than the whole file was added, so the upload was cut off and did not simply finish.
    EXPECT_LT(big.UploadedBytes - counted, 16 << 20);
}

TEST_F(UploadTest, AFileThatLeavesTheLibraryStopsItsUpload) {
    TSharedFile& big = AddFile("big.bin", 16u << 20, 4);
    RawPeer peer("127.0.0.2", port);
    // With the peer not reading, 16 MiB cannot go out, so the upload is still running when its
    // file is deleted.
    peer.SetReading(false);
    peer.Send("GET " + Url(big, "big.bin") + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 1; }, PeerWaitMs));
    // Destroying the object takes the file out of the library. The running upload has to notice
    // this and end, and big must not be used after this line.
    delete &big;
    EXPECT_TRUE(WaitUntil([&] { return Uploads() == 0; }, PeerWaitMs));
}

TEST_F(UploadTest, BadRequestLinesNeverServeAnythingOutsideTheLibrary) {
    const std::string secret = Base() + "/secret.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // request. The file really exists, so a 404 below does not come from a missing target.
    std::ofstream(secret) << "SECRET-OUTSIDE-THE-LIBRARY";
    const std::string index = std::to_string(song.FileIndex);
    struct Case {
        std::string request;
        std::string answer; // empty: closed without a reply
    };
    const std::string notFound = "HTTP/1.1 404 NOT FOUND\r\n\r\n";
    // A line without its end, an overlong one, or an index that is empty, not a number or too
    // large is closed without a reply. An index of -1 does parse and gets 404. The zero byte is
    // added as a character, since inside a literal it would cut the text short. A range that
    // cannot be read is ignored and the whole file is sent, while header name and unit match in
    // any case.
    const Case cases[] = {
        {"GET /get/" + index + "/song.mp3", ""},
        {"GET /get/" + index + "/song.mp3 HTT", ""},
        {"GET /get/" + index + "/" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n", ""},
        {"GET /get/x1/song.mp3 HTTP/1.1\r\n\r\n", ""},
        {"GET /get/99999999999999999999/song.mp3 HTTP/1.1\r\n\r\n", ""},
        {"GET /get//song.mp3 HTTP/1.1\r\n\r\n", ""},
        {"GET /get/-1/song.mp3 HTTP/1.1\r\n\r\n", notFound},
        {"GET /get/" + index + "/../secret.txt HTTP/1.1\r\n\r\n", notFound},
        {"GET /get/" + index + "/" + secret + " HTTP/1.1\r\n\r\n", notFound},
        {"GET /get/" + index + "/" + secret.substr(1) + " HTTP/1.1\r\n\r\n", notFound},
        {"GET /get/" + index + "/..%2Fsecret.txt HTTP/1.1\r\n\r\n", notFound},
        {"GET /get/" + index + "/song.mp3" + '\0' + "/../secret.txt HTTP/1.1\r\n\r\n", ""},
        {"GET /get/" + index + "/song.mp3 HTTP/1.1\r\nRange: bytes=abc-def\r\n\r\n",
         OkHead("0-999/1000") + Content(1000)},
        {"GET /get/" + index + "/song.mp3 HTTP/1.1\r\nrAnGe: BYTES=990-\r\n\r\n",
         OkHead("990-999/1000") + Content(1000).substr(990)},
    };
    for (const Case& c : cases) {
        RawPeer peer("127.0.0.2", port);
        peer.Send(c.request);
        EXPECT_TRUE(peer.WaitClosed()) << c.request.substr(0, 60);
        EXPECT_TRUE(peer.received == c.answer) << c.request.substr(0, 60);
        EXPECT_EQ(peer.received.find("SECRET"), std::string::npos);
        // No upload may remain after a case, as the next one comes from the same address and would
        // be answered with busy.
        EXPECT_EQ(Uploads(), 0u);
    }
    // Still serving.
    EXPECT_EQ(Curl("127.0.0.3", Url(song, "song.mp3")).body, Content(1000));
}

TEST_F(UploadTest, ALinkIsServedOnlyWhileItLeadsIntoTheShare) {
    const std::string secret = Base() + "/secret.txt";
    std::ofstream(secret) << "SECRET-OUTSIDE-THE-SHARE";
    const std::string link = ShareDir() + "/again.mp3";
    // The link lies inside the share and points to a file there, so it can be added and served
    // under its own index and name.
    std::filesystem::create_symlink(song.FullPath(), link);
    const uint32_t index = library->AddFile(link, "", 0);
    // An index of 0 means that the file was not added, and the rest of the test would then prove
    // nothing.
    ASSERT_NE(index, 0u);
    const std::string url = "/get/" + std::to_string(index) + "/again.mp3";
    EXPECT_EQ(Curl("127.0.0.2", url).body, Content(1000));

    // Removing the path deletes the link and not the song it points to. The library entry stays,
    // so the second request shows that the target is checked when a file is asked for and not just
    // when it is added.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(secret, link);
    const CurlAnswer answer = Curl("127.0.0.3", url);
    EXPECT_EQ(answer.head, "HTTP/1.1 404 NOT FOUND\r\n\r\n");
    EXPECT_EQ(answer.body, "");
}

TEST_F(UploadTest, BytesAfterTheRequestStopTheUploadBeyondTheirAllowance) {
    TSharedFile& big = AddFile("big.bin", 16u << 20, 5);
    RawPeer peer("127.0.0.2", port);
    // A peer that does not read keeps the 16 MiB upload from completing, so its end must come from
    // the extra bytes.
    peer.SetReading(false);
    // The 3000 bytes sent along with the request do not keep the upload from starting. The two
    // later blocks bring the total to 11000, which is over the allowance.
    peer.Send("GET " + Url(big, "big.bin") + " HTTP/1.1\r\n\r\n" + std::string(3000, 'j'));
    ASSERT_TRUE(WaitUntil([&] { return Uploads() == 1; }, PeerWaitMs));
    peer.Send(std::string(4000, 'k'));
    peer.Send(std::string(4000, 'k'));
    EXPECT_TRUE(WaitUntil([&] { return Uploads() == 0; }, PeerWaitMs));
    EXPECT_LT(big.UploadedBytes, 16 << 20);
}

TEST_F(UploadTest, UploadRowsShowPeerFileRangeAndBytes) {
    // With sending off the row holds still: the sent count stays 0 while the state already reads
    // "sending".
    sending = false;
    const auto held = HoldUpload("127.0.0.4", "Range: bytes=10-19\r\n");
    const std::vector<UploadRow> rows = UploadRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].peer, "127.0.0.4");
    EXPECT_EQ(rows[0].fileIndex, song.FileIndex);
    EXPECT_EQ(rows[0].fileName, "song.mp3");
    EXPECT_EQ(rows[0].rangeStart, 10);
    EXPECT_EQ(rows[0].rangeEnd, 19);
    EXPECT_EQ(rows[0].sent, 0);
    EXPECT_EQ(rows[0].state, "sending");
    // Switching sending on lets the held upload finish, and the peer gets the 10 bytes from 10 to
    // 19, both ends included.
    sending = true;
    ASSERT_TRUE(held->WaitClosed());
    EXPECT_EQ(held->received, OkHead("10-19/1000") + Content(1000).substr(10, 10));
}
