/*
 * Checks the payloads of pong, query, query hit and push descriptors in both directions. The
 * builders are compared with bytes written out by hand, so a mistake shared by builder and parser
 * cannot cancel out, and the parsers also get cut, overlong and miscounted input. Payloads too
 * short for their fixed fields give no result, while a damaged query hit still gives the results
 * read so far and says through complete and terminated what was wrong.
 */
#include "gnutella/GnuPayloads.h"

#include "gnutella/GnuDescriptor.h"
#include "gnutella/WireBytes.h"

#include <gtest/gtest.h>

namespace {
TGuid Servent() {
    TGuid id;
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(0xa0 + i);
    return id;
}

// A hit header announcing `count` results, followed by raw result bytes.
std::string HitWith(int count, std::string_view results) {
    std::string payload = Bytes({count, 0xba, 0x18, 10, 0, 0, 5, 0, 2, 0, 0});
    payload.append(results);
    return payload;
}

// The caller supplies name, extension and terminators in rest, which makes it possible to leave a
// terminator out.
std::string Result(uint32_t index, uint32_t size, std::string_view rest) {
    std::string out;
    AppendLe32(out, index);
    AppendLe32(out, size);
    out.append(rest);
    return out;
}

const std::string Sha1 = "urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB";
} // namespace

TEST(GnuPayloads, PongBytesAndRoundTrip) {
    const GnuPongInfo pong{6346, {10, 0, 0, 5}, 12, 0x01020304};
    const std::string payload = BuildPongPayload(pong);
    // Numbers go lowest byte first, 6346 = 0x18CA as ca 18, but the address keeps its written
    // order.
    EXPECT_EQ(payload, Bytes({0xca, 0x18, 10, 0, 0, 5, 12, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(ParsePongPayload(payload), pong);
    // Bytes beyond the 14 fixed ones are ignored, while a single missing byte makes the parse
    // fail.
    EXPECT_EQ(ParsePongPayload(payload + "extra"), pong);
    EXPECT_FALSE(ParsePongPayload(payload.substr(0, 13)));
    EXPECT_FALSE(ParsePongPayload(""));
}

TEST(GnuPayloads, QueryWeSendCarriesTheFlagsSpeed) {
    const std::string payload = BuildQueryPayload("abc def");
    EXPECT_EQ(payload, Bytes({0x80, 0x00}) + "abc def" + Bytes({0}));
    // Blanks are sent as they are and not trimmed: 2 bytes of speed, 4 of text and 1 NUL.
    EXPECT_EQ(BuildQueryPayload("    ").size(), 7u);
    const auto query = ParseQueryPayload(payload);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->minSpeed, GnuQuerySpeedFlags);
    EXPECT_EQ(query->text, "abc def");
}

TEST(GnuPayloads, QueryTextCases) {
    struct Case {
        std::string payload;
        std::string text;
    };
    // The text ends at the first NUL, at the end of the payload or at GnuMaxQueryText, whichever
    // comes first. An empty text is still a valid query.
    const Case cases[] = {
        {Bytes({0, 0}) + "abcd" + Bytes({0}) + "after the NUL", "abcd"},
        {Bytes({0, 0}) + "no terminator", "no terminator"},
        {Bytes({0, 0}), ""},
        {Bytes({0, 0, 0}), ""},
        {Bytes({0, 0}) + std::string(300, 'q'), std::string(GnuMaxQueryText, 'q')},
    };
    for (const auto& c : cases) {
        const auto query = ParseQueryPayload(c.payload);
        ASSERT_TRUE(query);
        EXPECT_EQ(query->text, c.text);
    }
    // One byte cannot hold the two-byte speed, so there is no query at all.
    EXPECT_FALSE(ParseQueryPayload(Bytes({0})));
}

TEST(GnuPayloads, QueryHitLayoutAndRoundTrip) {
    const GnuHitFile files[] = {{7, 1000, "first song.mp3"}, {9, 0x01020304, "b.ogg"}};
    const std::string payload = BuildQueryHitPayload(6346, {192, 168, 1, 2}, 512, files, Servent());
    // Offsets from the start of the descriptor: 23 count, 24 port, 26 address, 30 speed.
    const std::string d = BuildDescriptor(Servent(), GnuQueryHit, 7, 0, payload);
    EXPECT_EQ(d.substr(23, 11), Bytes({2, 0xca, 0x18, 192, 168, 1, 2, 0, 2, 0, 0}));
    EXPECT_EQ(d.substr(34, 8), Bytes({7, 0, 0, 0, 0xe8, 0x03, 0, 0}));
    // The name has 14 characters. The first NUL ends it, and the second ends the empty extension
    // behind it.
    EXPECT_EQ(d.substr(42, 16), std::string("first song.mp3") + Bytes({0, 0}));
    EXPECT_EQ(d.substr(d.size() - 16), GuidBytes(Servent()));

    const auto hit = ParseQueryHitPayload(payload);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->resultCount, 2);
    EXPECT_EQ(hit->port, 6346);
    EXPECT_EQ(hit->ip, (GnuIp{192, 168, 1, 2}));
    EXPECT_EQ(hit->speed, 512u);
    EXPECT_TRUE(hit->complete);
    EXPECT_EQ(hit->serventId, Servent());
    ASSERT_EQ(hit->results.size(), 2u);
    EXPECT_EQ(hit->results[0].fileIndex, 7u);
    EXPECT_EQ(hit->results[0].fileSize, 1000u);
    EXPECT_EQ(hit->results[0].name, "first song.mp3");
    EXPECT_EQ(hit->results[0].extension, "");
    EXPECT_EQ(hit->results[1].fileSize, 0x01020304u);
    EXPECT_EQ(hit->results[1].name, "b.ogg");
}

TEST(GnuPayloads, QueryHitCountIsCappedAt255) {
    std::vector<GnuHitFile> files(300, GnuHitFile{1, 100, "x.txt"});
    // The names point into the payload, which is a temporary here, so only counts and flags may be
    // read afterwards. The count field is one byte: 300 files must be cut to 255 and not wrap
    // round to 44.
    const auto hit = ParseQueryHitPayload(BuildQueryHitPayload(1, {}, 0, files, Servent()));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->resultCount, 255);
    EXPECT_EQ(hit->results.size(), 255u);
    EXPECT_TRUE(hit->complete);
}

TEST(GnuPayloads, QueryHitExtensions) {
    // In the first result 0x1c ends the extension, and the bytes after it are skipped. In the
    // second it stands in place of the NUL after the name. The third has a hash one character
    // short.
    const std::string payload =
        HitWith(3, Result(1, 100, "a.mp3" + Bytes({0}) + Sha1 + Bytes({0x1c, 0xc3, 0x82, 'X', 0})) +
                       Result(2, 200, "b.mp3" + Bytes({0x1c}) + "rest" + Bytes({0, 0})) +
                       Result(3, 300, "c.mp3" + Bytes({0}) + Sha1.substr(0, 40) + Bytes({0})));
    const auto hit = ParseQueryHitPayload(payload);
    ASSERT_TRUE(hit);
    ASSERT_EQ(hit->results.size(), 3u);
    EXPECT_TRUE(hit->complete);
    EXPECT_EQ(hit->results[0].name, "a.mp3");
    EXPECT_EQ(hit->results[0].extension, Sha1);
    EXPECT_EQ(Sha1FromExtension(hit->results[0].extension), Sha1.substr(9));
    EXPECT_EQ(hit->results[1].name, "b.mp3");
    EXPECT_EQ(hit->results[1].extension, "rest");
    // The right index shows that the scan of the two results before it stopped at the right byte.
    EXPECT_EQ(hit->results[2].fileIndex, 3u);
    EXPECT_FALSE(Sha1FromExtension(hit->results[2].extension));
}

TEST(GnuPayloads, Sha1NeedsPrefixAndExactlyThirtyTwoCharacters) {
    EXPECT_TRUE(Sha1FromExtension(Sha1));
    EXPECT_FALSE(Sha1FromExtension(Sha1.substr(0, 40)));
    EXPECT_FALSE(Sha1FromExtension(Sha1 + "A"));
    // This string is also 41 characters long (13 + 28), so only the prefix can give it away.
    EXPECT_FALSE(Sha1FromExtension("urn:bitprint:" + Sha1.substr(13)));
    EXPECT_FALSE(Sha1FromExtension(""));
}

TEST(GnuPayloads, HostileQueryHits) {
    struct Case {
        const char* what;
        std::string payload;
        std::size_t results;
        bool complete;
        bool lastTerminated;
    };
    const std::string good = Result(1, 100, "a.mp3" + Bytes({0, 0}));
    // A result cut inside its index or size is not listed. One whose name or extension lacks its
    // NUL is listed but not terminated. With a count of zero, the bytes that follow are not read
    // as results.
    const Case cases[] = {
        {"count larger than the results", HitWith(5, good + good), 2, false, true},
        {"cut in the second index", HitWith(2, good + Bytes({1, 0, 0})), 1, false, true},
        {"cut in the size", HitWith(1, Bytes({1, 0, 0, 0, 100, 0})), 0, false, true},
        {"name without terminator", HitWith(1, Result(1, 100, "no end")), 1, false, false},
        {"one NUL only", HitWith(1, Result(1, 100, "a.mp3" + Bytes({0}) + "ext")), 1, false, false},
        {"count zero with results", HitWith(0, good), 0, true, true},
        {"header only", HitWith(1, ""), 0, false, true},
    };
    for (const auto& c : cases) {
        const auto hit = ParseQueryHitPayload(c.payload);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(hit->results.size(), c.results) << c.what;
        EXPECT_EQ(hit->complete, c.complete) << c.what;
        // Without results there is no last one to look at, so lastTerminated has no effect in
        // those rows.
        if (!hit->results.empty()) {
            EXPECT_EQ(hit->results.back().terminated, c.lastTerminated) << c.what;
            // The name is a view into the payload, so its end must not lie beyond the end of the
            // payload.
            EXPECT_LE(hit->results.back().name.data() + hit->results.back().name.size(),
                      c.payload.data() + c.payload.size())
                << c.what;
        }
    }
    // Ten bytes, one short of the fixed hit header.
    EXPECT_FALSE(ParseQueryHitPayload(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST(GnuPayloads, ResultScanStopsAfter2049Bytes) {
    // The first result never ends: after 2,049 bytes the next result begins.
    const std::string endless(GnuMaxResultScan, 'n');
    const std::string payload =
        HitWith(2, Result(1, 100, endless) + Result(2, 200, "b.mp3" + Bytes({0, 0})));
    const auto hit = ParseQueryHitPayload(payload);
    ASSERT_TRUE(hit);
    // The announced count is reached, yet complete is false below because the first result was
    // never terminated.
    ASSERT_EQ(hit->results.size(), 2u);
    EXPECT_EQ(hit->results[0].name.size(), GnuMaxResultScan);
    EXPECT_FALSE(hit->results[0].terminated);
    EXPECT_EQ(hit->results[1].fileIndex, 2u);
    EXPECT_EQ(hit->results[1].name, "b.mp3");
    EXPECT_FALSE(hit->complete);
}

TEST(GnuPayloads, PushRoundTrip) {
    const GnuPushInfo push{Servent(), 42, {1, 2, 3, 4}, 6346};
    const std::string payload = BuildPushPayload(push);
    ASSERT_EQ(payload.size(), GnuPushSize);
    // After the 16-byte id come index, address and port, 4 + 4 + 2 bytes, which makes 26 in all;
    // 25 are refused.
    EXPECT_EQ(payload.substr(16), Bytes({42, 0, 0, 0, 1, 2, 3, 4, 0xca, 0x18}));
    EXPECT_EQ(ParsePushPayload(payload), push);
    EXPECT_FALSE(ParsePushPayload(payload.substr(0, 25)));
}
