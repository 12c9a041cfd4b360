/*
 * Feeds built query hits through the routing fixture and checks what is harvested from them.
 * HitPayload lays out the payload, HitDescriptor wraps it, and Receive hands it over as if a peer
 * had sent it; accepted results then show up in the fixture's hits, sources and recent lists. The
 * peer's Rating and Results counters are checked beside them, because a rejected result costs the
 * peer a point while a skipped one does not. Tests that send several hits clear the hits list in
 * between, as it keeps growing otherwise.
 */
#include "RoutingFixture.h"
#include "WireBytes.h"

#include "gnutella/GnuHarvest.h"
#include "gnutella/GnuPayloads.h"

#include <array>

using namespace std::literals;

namespace {
// The texts are views, often into temporaries such as "urn:sha1:" + Sha1. Those live until the end
// of the full expression, so a Result must not be kept beyond the HitPayload call it is written
// in.
struct Result {
    uint32_t index;
    uint32_t size;
    std::string_view name;
    std::string_view extension; // written between the two NULs
};

// Writes a header of 1 + 2 + 4 + 4 = 11 bytes, then the results. With announced left at 0 the
// first byte is the true number of results; another value makes the hit promise more than it
// holds, as the cut-off test needs.
std::string HitPayload(std::initializer_list<Result> results, uint8_t announced = 0) {
    std::string payload;
    payload.push_back(char(announced ? announced : results.size()));
    AppendLe16(payload, 6350);
    payload += Bytes({192, 168, 1, 9});
    AppendLe32(payload, 100);
    for (const Result& r : results) {
        AppendLe32(payload, r.index);
        AppendLe32(payload, r.size);
        payload.append(r.name);
        payload.push_back('\0');
        payload.append(r.extension);
        payload.push_back('\0');
    }
    return payload;
}

std::string HitDescriptor(std::string payload) {
    return BuildDescriptor(TGuid{1}, GnuQueryHit, 5, 2, payload);
}

// 32 characters of 5 bits each make the 160 bits of a SHA-1, so one character more or less is no
// longer a valid hash.
const std::string Sha1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
} // namespace

class Harvesting : public RoutingFixture {
protected:
    // The base class sets up first, since the lines below work on the root and the Harvest hooks.
    // The extension list closes each entry with a semicolon.
    void SetUp() override {
        RoutingFixture::SetUp();
        Random::Seed(2);
        Branches.root->BlockDangerous = true;
        Harvest.dangerousExtensions = [] { return "exe;vbs;"s; };
    }
};

TEST_F(Harvesting, ResultsAreFilteredByNameAndSize) {
    struct Case {
        std::string_view name;
        uint32_t size;
        std::string_view offered; // empty: rejected
    };
    // Together with ".mp3" these names have 257 and 258 characters, one on each side of the length
    // limit.
    static const std::string Longest = std::string(253, 'n') + ".mp3";
    static const std::string TooLong = std::string(254, 'n') + ".mp3";
    // Sizes from 64 to 2122317824 pass, both ends included. A dot counts as the start of an
    // extension just behind the last backslash or colon. Spaces and 0x1f are trimmed from the
    // ends, while other control characters stay as # and their number, so a tab becomes #9.
    const std::array Cases{
        Case{"song.mp3", 1000, "song.mp3"},
        Case{"song", 1000, ""},
        Case{"song.mp3", 63, ""},
        Case{"song.mp3", 64, "song.mp3"},
        Case{"song.mp3", 2122317824, "song.mp3"},
        Case{"song.mp3", 2122317825, ""},
        Case{"song.mp3", 0xFFFFFFFF, ""},
        Case{"a.", 1000, ""},
        Case{".ab", 1000, ".ab"},
        Case{"dir.x\\file", 1000, ""},
        Case{"c:file", 1000, ""},
        Case{"dir\\file.txt", 1000, "dir\\file.txt"},
        Case{Longest, 1000, Longest},
        Case{TooLong, 1000, ""},
        Case{"  \x01song.mp3 \x1f "sv, 1000, "#1song.mp3"},
        Case{"song.mp3\t "sv, 1000, "song.mp3#9"},
        Case{"song.mp3\x05"sv, 1000, "song.mp3#5"},
        Case{"\x1f\x1f.a"sv, 1000, ""}, // trimmed to two characters
    };
    auto& a = Peer("10.0.0.2");
    for (const Case& c : Cases) {
        hits.clear();
        // Both counters start afresh for each case, so the expected 99 or 100 shows the effect of
        // a single result.
        a.Rating = 100;
        a.Results = 0;
        Receive(a, HitDescriptor(HitPayload({{7, c.size, c.name, ""}})));
        if (c.offered.empty()) {
            EXPECT_TRUE(hits.empty()) << c.name;
            EXPECT_EQ(a.Rating, 99) << c.name;
            EXPECT_EQ(a.Results, 0) << c.name;
        } else {
            ASSERT_EQ(hits.size(), 1u) << c.name;
            EXPECT_EQ(hits[0].name, c.offered);
            EXPECT_EQ(a.Rating, 100) << c.name;
            EXPECT_EQ(a.Results, 1) << c.name;
        }
    }
}

TEST_F(Harvesting, AcceptedResultGoesToSearchesDownloadsAndRecentFiles) {
    auto& a = Peer("10.0.0.2");
    // Differs from the port 6350 inside the hit, so the checks can tell the peer that delivered
    // the result from the host that offers the file.
    a.Port = 6399;
    Receive(a, HitDescriptor(HitPayload({{7, 1000, "one.mp3", "urn:sha1:" + Sha1},
                                         {8, 10, "small.mp3", ""},
                                         {9, 2000, "two.ogg", ""}})));
    ASSERT_EQ(hits.size(), 2u);
    const HitOffer& first = hits[0];
    EXPECT_FALSE(first.announced);
    EXPECT_EQ(first.name, "one.mp3");
    EXPECT_EQ(first.sha1, Sha1);
    EXPECT_EQ(first.port, 6350);
    EXPECT_EQ(first.address, "192.168.001.009");
    EXPECT_EQ(first.index, 7u);
    EXPECT_EQ(first.size, 1000);
    EXPECT_EQ(hits[1].name, "two.ogg");
    EXPECT_EQ(hits[1].sha1, "");

    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].index, 9u);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].hit.name, "one.mp3");
    EXPECT_EQ(recent[0].sourceAddress, "010.000.000.002");
    EXPECT_EQ(recent[0].sourcePort, 6399);
    // The descriptor is built with a hop count of 2, and receiving it adds one.
    EXPECT_EQ(recent[0].hops, 3);
    EXPECT_EQ(a.Results, 2);
    // Accepted results leave the rating alone. The 10-byte small.mp3 lies under the lower size
    // limit and takes the one point, from 110 to 109.
    EXPECT_EQ(a.Rating, 109);
}

TEST_F(Harvesting, Sha1IsTakenOnlyFromAnExactUrn) {
    struct Case {
        std::string extension;
        std::string sha1;
    };
    // The URN must stand at the start of the extension text, and 0x1c ends it. A hash that is too
    // short, too long or in second place gives an empty sha1, yet the result itself is still
    // offered.
    const std::array Cases{
        Case{"urn:sha1:" + Sha1, Sha1},
        Case{"urn:sha1:abcdefghijklmnopqrstuvwxyz234567", Sha1}, // one case for equal hashes
        Case{"urn:sha1:" + Sha1.substr(1), ""},
        Case{"urn:sha1:" + Sha1 + "A", ""},
        Case{"urn:sha1:" + Sha1 + "\x1c" + "urn:bitprint:xyz", Sha1},
        Case{"urn:bitprint:xyz\x1curn:sha1:" + Sha1, ""},
    };
    auto& a = Peer("10.0.0.2");
    for (const Case& c : Cases) {
        hits.clear();
        Receive(a, HitDescriptor(HitPayload({{7, 1000, "song.mp3", c.extension}})));
        ASSERT_EQ(hits.size(), 1u) << c.extension;
        EXPECT_EQ(hits[0].sha1, c.sha1) << c.extension;
    }
}

TEST_F(Harvesting, DangerousExtensionsAreSkippedWhileBlocked) {
    auto& a = Peer("10.0.0.2");
    // The middle name guards against a plain substring search: "xe;" occurs inside "exe;vbs;" but
    // is no entry of the list. The upper-case EXE must match all the same.
    const std::string hit = HitDescriptor(HitPayload(
        {{1, 1000, "setup.EXE", ""}, {2, 1000, "file.xe", ""}, {3, 1000, "song.mp3", ""}}));
    Receive(a, hit);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].name, "file.xe");
    EXPECT_EQ(hits[1].name, "song.mp3");
    EXPECT_EQ(recent.size(), 2u);
    EXPECT_EQ(a.Rating, 110); // skipped, not rejected
    EXPECT_EQ(a.Results, 2);

    hits.clear();
    Branches.root->BlockDangerous = false;
    Receive(a, hit);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].name, "setup.EXE");
}

TEST_F(Harvesting, CutOffHitOffersWhatItHolds) {
    auto& a = Peer("10.0.0.2");
    // Three announced; the third is cut off in its size field.
    std::string payload = HitPayload({{1, 1000, "one.mp3", ""}, {2, 1000, "two.mp3", ""}}, 3);
    // A whole index of four bytes and then the first byte of the size, so reading must stop inside
    // the third result and keep the two before it.
    payload += Bytes({3, 0, 0, 0, 0xe8});
    Receive(a, HitDescriptor(payload));
    EXPECT_EQ(hits.size(), 2u);

    // A name that runs to the end of the payload is still read.
    hits.clear();
    payload = HitPayload({{1, 1000, "one.mp3", ""}}, 2);
    AppendLe32(payload, 2);
    AppendLe32(payload, 1000);
    payload += "unended.mp3";
    Receive(a, HitDescriptor(payload));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].name, "unended.mp3");

    // Below the 11 bytes of a hit's header nothing is read.
    hits.clear();
    Receive(a, HitDescriptor(HitPayload({}).substr(0, 10)));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(a.Rating, 110);
}

TEST_F(Harvesting, HitWhoseSourceHasGoneStillReachesSearchesAndDownloads) {
    auto& gone = Peer("10.0.0.2");
    EnqueueDescriptor(gone, HitDescriptor(HitPayload({{1, 1000, "one.mp3", ""}})));
    // The peer goes while its descriptor still waits in the queue. Recent files record the address
    // of the peer that delivered the hit, so nothing can be added there.
    DropPeer(gone);
    ProcessOneDescriptor();
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(sources.size(), 1u);
    EXPECT_TRUE(recent.empty());
}

TEST(ResultExtension, FollowsTheLastDotAfterThePath) {
    // An empty text means that the name ends in a dot, no value that no dot follows the last
    // backslash or colon. An empty extension never matches the list.
    EXPECT_EQ(ResultExtension("a.b.mp3"), "mp3");
    EXPECT_EQ(ResultExtension("file."), "");
    EXPECT_EQ(ResultExtension("x.y\\z"), std::nullopt);
    EXPECT_EQ(ResultExtension("x.y:z"), std::nullopt);
    EXPECT_TRUE(ExtensionListed("VBS", "exe;vbs;"));
    EXPECT_FALSE(ExtensionListed("xe", "exe;vbs;"));
    EXPECT_FALSE(ExtensionListed("", "exe;vbs;"));
}
