// Answering queries, on the wire: a real socket plays a Gnutella peer connected to our
// listening server, sends queries and reads the hits that come back.
#include "LoopbackNode.h"

#include "gnutella/DataNetwork.h"
#include "gnutella/GnuMessageLst.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/GnuQueryLst.h"

#include <gtest/gtest.h>

namespace {
// Sends queries to the node as a connected Gnutella peer would, and checks which library files
// come back and when none do. The constructor fills the library and completes the handshake; after
// that Send delivers a query, Settle waits until the responder is idle, Flush waits until its
// output has reached the peer, and HitsFor picks the hits out of all bytes received. Answer runs
// these four in that order. Tests that need to stop between the responder's steps switch the
// pump's responding flag off and call Run themselves.
class QueryResponderTest : public LoopbackNodeTest {
protected:
    QueryResponderTest() {
        responding = true;
        AddFile("The Beatles - Yesterday.mp3", 120);
        AddFile("Yesterday.mp3", 130);
        AddFile("ab-cd.txt", 140);
        // These are "track 1000.dat" to "track 1249.dat", 10 to 259 bytes long: 250 matches for
        // one word, more than a hit may carry.
        for (int i = 0; i < 250; ++i)
            AddFile("track " + std::to_string(1000 + i) + ".dat", 10 + std::size_t(i));
        peer = std::make_unique<RawPeer>("127.0.0.2", port);
        peer->Send("GNUTELLA CONNECT/0.6\r\nUser-Agent: scripted\r\n\r\n");
        EXPECT_TRUE(WaitUntil([&] { return peer->received.find("\r\n\r\n") != std::string::npos; },
                              PeerWaitMs));
        // The node's reply ends with a blank line, and what follows it is descriptors. HitsFor and
        // Flush start framing here, as handshake text would be misread as a descriptor header.
        streamStart = peer->received.find("\r\n\r\n") + 4;
        peer->Send("GNUTELLA/0.6 200 OK\r\n\r\n");
        EXPECT_TRUE(
            WaitUntil([] { return PresentConnections->CountConnected() == 1; }, PeerWaitMs));
    }

    struct Hit {
        GnuHeader header;
        GnuQueryHitInfo info;
        std::vector<std::string> names;
        std::string payload;
    };

    // Every query hit that has arrived for the query.
    std::vector<Hit> HitsFor(const TGuid& id) {
        GnuDescriptorFramer framer;
        framer.Feed(std::string_view(peer->received).substr(streamStart));
        std::vector<Hit> hits;
        while (const auto d = framer.Next()) {
            const GnuHeader header = *ParseGnuHeader(*d);
            // A hit carries the id of the query it answers, so hits for earlier queries on the
            // same connection are passed over.
            if (header.payloadType != GnuQueryHit || header.id != id) continue;
            // The payload is copied into the hit and parsed from that copy, not from the framer's
            // bytes.
            Hit hit{header, {}, {}, std::string(d->substr(GnuHeaderSize))};
            hit.info = *ParseQueryHitPayload(hit.payload);
            for (const GnuHitResult& r : hit.info.results)
                hit.names.emplace_back(r.name);
            hits.push_back(std::move(hit));
        }
        return hits;
    }

    static bool AllTaken() {
        // Processed is set when the responder takes a query, which can be before its hit has been
        // sent. Settle therefore looks at the responder's step as well.
        for (const TData* c = Branches.gnuQueries->FirstChild; c; c = c->Next)
            if (!static_cast<const tGnuQuery*>(c)->Processed) return false;
        return true;
    }

    // Sends a query; returns its ID once it is recorded and the responder has nothing
    // left to do.
    static std::string Query(const TGuid& id, const std::string& text) {
        // The first two bytes are the minimum speed field. The zero bytes are appended one by one,
        // because a string built from a literal would end at the first of them.
        std::string payload = "\x80";
        payload += '\0';
        payload += text;
        payload += '\0';
        return BuildDescriptor(id, GnuQuery, 5, 0, payload);
    }
    TGuid Send(const std::string& text) {
        const TGuid id = NewGuid();
        peer->Send(Query(id, text));
        // Recording is done by the pump, so this wait succeeds only while responding is on. Tests
        // that switch it off write to the peer directly.
        EXPECT_TRUE(
            WaitUntil([&] { return Branches.gnuQueries->FindNewest(id) != nullptr; }, PeerWaitMs))
            << text;
        return id;
    }
    void Settle() {
        // A query can be waiting in three places: as an unread message, as a recorded query not
        // yet taken, or halfway through the responder's steps. Leaving out one of the conditions
        // would let a test read the hits too early.
        EXPECT_TRUE(WaitUntil(
            [] {
                return Branches.gnuMessages->ChildCount == 0 && AllTaken() &&
                       QueryResponder.Step == tQueryResponder::Pick;
            },
            PeerWaitMs));
    }
    // A ping's pong follows everything that was sent to the peer before it.
    void Flush() {
        const TGuid ping = NewGuid();
        peer->Send(BuildDescriptor(ping, GnuPing, 1, 0, ""));
        EXPECT_TRUE(WaitUntil(
            [&] {
                GnuDescriptorFramer framer;
                framer.Feed(std::string_view(peer->received).substr(streamStart));
                while (const auto d = framer.Next())
                    if (ParseGnuHeader(*d)->id == ping) return true;
                return false;
            },
            PeerWaitMs));
    }
    std::vector<std::string> Answer(const std::string& text) {
        const TGuid id = Send(text);
        Settle();
        Flush();
        const std::vector<Hit> hits = HitsFor(id);
        EXPECT_LE(hits.size(), 1u) << text;
        // "(none)" stands for no hit at all, so that it differs from a hit with an empty result
        // list.
        return hits.empty() ? std::vector<std::string>{"(none)"} : hits[0].names;
    }

    std::vector<std::string> LibraryNames(std::size_t count) const {
        std::vector<std::string> names;
        Branches.library->ForEachFileName([&](std::string_view name) {
            // The visitor cannot end the walk, so names past the count are let go by.
            if (names.size() < count) names.emplace_back(name);
        });
        return names;
    }

    std::unique_ptr<RawPeer> peer;
    std::size_t streamStart = 0;
};

using Names = std::vector<std::string>;
const Names None{"(none)"};
} // namespace

TEST_F(QueryResponderTest, WordsDecideWhatMatches) {
    EXPECT_EQ(Answer("beatles yesterday"), Names{"The Beatles - Yesterday.mp3"});
    // A single word of two letters is too short, yet the next query shows that two such words
    // together are enough.
    EXPECT_EQ(Answer("  AB   "), None) << "one word below three letters";
    EXPECT_EQ(Answer("ab cd"), Names{"ab-cd.txt"});
    EXPECT_EQ(Answer("yesterday zeppelin"), None);
    EXPECT_EQ(Answer("the beatles - yesterday"), Names{"The Beatles - Yesterday.mp3"});
    // The dot belongs to the word, so "1249.dat" is looked up as one piece and singles out one of
    // the 250 tracks.
    EXPECT_EQ(Answer("track 1249.dat"), Names{"track 1249.dat"});
}

TEST_F(QueryResponderTest, TheHitCarriesOurAddressIdAndResults) {
    const TGuid id = Send("beatles yesterday");
    Settle();
    Flush();
    const std::vector<Hit> hits = HitsFor(id);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& hit = hits[0];
    EXPECT_EQ(hit.header.ttl, 1) << "the hops of the query as recorded";
    EXPECT_EQ(hit.header.hops, 0);
    EXPECT_EQ(hit.info.port, port);
    EXPECT_EQ(hit.info.ip, (GnuIp{127, 0, 0, 1}));
    EXPECT_EQ(hit.info.speed, 512u);
    EXPECT_EQ(hit.info.serventId, root->ServentId);
    ASSERT_EQ(hit.info.results.size(), 1u);
    const TSharedFile& file = *Branches.library->FindByPath(ShareDir() + "/" + hit.names[0]);
    EXPECT_EQ(hit.info.results[0].fileIndex, file.FileIndex);
    EXPECT_EQ(hit.info.results[0].fileSize, 120u);
    EXPECT_EQ(hit.info.results[0].extension, "");
    EXPECT_TRUE(hit.info.complete);
    // Between the results and the servent id: vendor code, open-data length 2, the flags
    // byte (push clear; busy, uploaded and speed meant) and the byte with their values.
    const std::string trailer = hit.payload.substr(hit.payload.size() - 16 - 7, 7);
    // The flags byte 0x1c is 4 + 8 + 16, the bits for busy, uploaded and speed. The last byte,
    // 0x01, has those three bits clear, so each is reported as not set.
    EXPECT_EQ(trailer, std::string("VDRL\x02\x1c\x01", 7));
}

TEST_F(QueryResponderTest, HashedFilesCarryTheirUrnAndQueriesByHashFindThem) {
    const std::string hash = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
    Branches.library->FindByPath(ShareDir() + "/Yesterday.mp3")->SetHash(hash);
    Branches.library->FindByPath(ShareDir() + "/ab-cd.txt")
        ->SetHash("3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
    const TGuid id = Send("yesterday");
    Settle();
    Flush();
    const std::vector<Hit> hits = HitsFor(id);
    ASSERT_EQ(hits.size(), 1u);
    // The names come in a fixed order, which the indexes 0 and 1 below rely on.
    ASSERT_EQ(hits[0].names, (Names{"The Beatles - Yesterday.mp3", "Yesterday.mp3"}));
    EXPECT_EQ(hits[0].info.results[0].extension, "") << "no hash yet";
    EXPECT_EQ(hits[0].info.results[1].extension, "urn:sha1:" + hash);
    EXPECT_TRUE(hits[0].info.complete);

    // By its text, or by the extension after an empty text, in any case.
    EXPECT_EQ(Answer("urn:sha1:" + hash), Names{"Yesterday.mp3"});
    const TGuid byExtension = NewGuid();
    // Two speed bytes, the zero that ends an empty text, then "urn:" and the hash urn with 0x1c
    // between them, and a last zero: 3 + 4 + 1 + 41 + 1 = 50. The length is given because the
    // literal contains zeros. The hash is in lower case while the library holds it in upper case.
    std::string payload("\x80\0\0urn:\x1curn:sha1:3i42h3s6nnfq2msvx7xzkyayscx5qbyj\0", 50);
    peer->Send(BuildDescriptor(byExtension, GnuQuery, 5, 0, payload));
    EXPECT_TRUE(
        WaitUntil([&] { return Branches.gnuQueries->FindNewest(byExtension); }, PeerWaitMs));
    Settle();
    Flush();
    const std::vector<Hit> extensionHits = HitsFor(byExtension);
    ASSERT_EQ(extensionHits.size(), 1u);
    EXPECT_EQ(extensionHits[0].names, Names{"ab-cd.txt"});
    EXPECT_EQ(Answer("urn:sha1:MGEJY7H66BC2RSXVHZUW3M2KKBKPF4LI"), None) << "not in the library";
}

TEST_F(QueryResponderTest, AtMostTwoHundredResultsAndTheIndexQueryTakesTheFirstFiles) {
    EXPECT_EQ(Answer("track").size(), 200u) << "250 files match";
    // A query of four spaces matches no words but asks for the index, and the names must come in
    // the library's own order.
    EXPECT_EQ(Answer("    "), LibraryNames(200));
}

TEST_F(QueryResponderTest, ATextIsAnsweredAgainOnlyAfter255OtherTexts) {
    EXPECT_EQ(Answer("yesterday").size(), 2u);
    EXPECT_EQ(Answer("YESTERDAY"), None) << "the same text";
    // Send returns as soon as a query is recorded, so the 254 texts are queued quickly, and one
    // Settle afterwards waits for them all.
    for (int i = 0; i < 254; ++i)
        Send("nothing here " + std::to_string(i));
    Settle();
    // Only 254 other texts lie in between. This refused repeat does not renew the entry, or the
    // last query of the test would be refused as well.
    EXPECT_EQ(Answer("Yesterday"), None) << "still among the last 255";
    EXPECT_EQ(Answer("nothing here 254"), None);
    // "nothing here 254" was the 255th other text, so this one is answered again.
    EXPECT_EQ(Answer("yesterday").size(), 2u);
}

TEST_F(QueryResponderTest, StealthModeSendsNothing) {
    Branches.network->StealthMode = true;
    const TGuid id = Send("beatles yesterday");
    // Settle cannot be used here: the query stays unprocessed in Stealth mode, so its condition
    // would not come true. A fixed pause gives the pump time to send something wrongly.
    WaitUntil([] { return false; }, 300);
    Flush();
    EXPECT_TRUE(HitsFor(id).empty());
    EXPECT_FALSE(Branches.gnuQueries->FindNewest(id)->Processed) << "the query stays recorded";

    Branches.network->StealthMode = false;
    Settle();
    Flush();
    // The query sent before the switch is answered now, without being sent again.
    EXPECT_EQ(HitsFor(id).size(), 1u);
}

TEST_F(QueryResponderTest, ALibraryChangeAnswersTheWaitingQueryWithNothing) {
    // With the pump's responder off, the steps below are taken by hand, and the test can act
    // between the words and the matching.
    responding = false;
    const TGuid id = NewGuid();
    peer->Send(Query(id, "yesterday"));
    ASSERT_TRUE(WaitUntil([] { return Branches.gnuMessages->ChildCount > 0; }, PeerWaitMs));
    // Turns the waiting message into a recorded query, which the responder can then pick.
    ProcessOneDescriptor();
    ASSERT_TRUE(Branches.gnuQueries->FindNewest(id));
    QueryResponder.Run(); // pick
    QueryResponder.Run(); // words
    ASSERT_EQ(QueryResponder.Step, tQueryResponder::MatchFiles);
    QueryResponder.LibraryChanged();
    // Matching is skipped instead of restarted, and with no results gathered the next step sends
    // no hit.
    EXPECT_EQ(QueryResponder.Step, tQueryResponder::SendHit);
    QueryResponder.Run();
    responding = true;
    Flush();
    EXPECT_TRUE(HitsFor(id).empty());
}

TEST(QueryWords, RunsOfWordCharactersWithoutRepeats) {
    using W = std::vector<std::string>;
    EXPECT_EQ(QueryWords("the beatles - yesterday"), (W{"the", "beatles", "yesterday"}));
    // Apostrophes, brackets and dots are word characters, so these words keep them.
    EXPECT_EQ(QueryWords("it's (live) [1969].mp3"), (W{"it's", "(live)", "[1969].mp3"}));
    // Underscore, hyphen and tab separate words, and so does a letter outside ASCII: the é ends
    // the last word after its d.
    EXPECT_EQ(QueryWords("a_b-c\tdé"), (W{"a", "b", "c", "d"}));
    // "beat" and "eat" lie inside "beatles" and are dropped. "beatlesque" is longer than the word
    // taken before it, so it stays.
    EXPECT_EQ(QueryWords("beatles beat eat beatlesque"), (W{"beatles", "beatlesque"}))
        << "a word inside a word taken before is left out";
    EXPECT_EQ(QueryWords("    "), W{});
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "w" + std::to_string(100 + i) + " ";
    // Of 30 different words, w100 to w129, the first 21 are the limit.
    EXPECT_EQ(QueryWords(many).size(), 21u);
}

TEST_F(QueryResponderTest, OneQueryInTenLooksAtTheWholePath) {
    responding = false;
    const TGuid id = NewGuid();
    peer->Send(Query(id, "share beatles"));
    ASSERT_TRUE(WaitUntil([] { return Branches.gnuMessages->ChildCount > 0; }, PeerWaitMs));
    ProcessOneDescriptor();
    QueryResponder.Run(); // pick
    QueryResponder.Run(); // words
    ASSERT_EQ(QueryResponder.Step, tQueryResponder::MatchFiles);
    // Set by hand after the words step, so the test does not depend on the one-in-ten choice. It
    // has to be on before the next Run, which does the matching.
    QueryResponder.MatchPath = true;
    QueryResponder.Run();
    EXPECT_EQ(QueryResponder.ResultNames, Names{"The Beatles - Yesterday.mp3"})
        << "the share's directory is part of the path";
    EXPECT_EQ(QueryResponder.ResultIndexes[0],
              Branches.library->FindByPath(ShareDir() + "/The Beatles - Yesterday.mp3")->FileIndex);
    EXPECT_EQ(QueryResponder.ResultSizes[0], 120);
}

// After a start the disk is checked a few files at a time; meanwhile a file that is gone
// is neither in a hit nor served.
TEST_F(QueryResponderTest, AFileGoneBeforeTheCheckAfterTheStartIsNeitherOfferedNorServed) {
    TSharedFile& gone = *File(ShareDir() + "/Yesterday.mp3");
    const uint32_t index = gone.FileIndex;
    std::filesystem::remove(gone.FullPath());
    // Puts every entry back to unchecked, as the next line asserts, so the library still lists the
    // deleted file when the query comes.
    library->CheckLibrary();
    ASSERT_EQ(Branches.library->UncheckedCount(), uint32_t(Branches.library->ChildCount));
    EXPECT_EQ(Answer("yesterday"), Names{"The Beatles - Yesterday.mp3"});
    const CurlAnswer answer = Curl("127.0.0.3", "/get/" + std::to_string(index) + "/Yesterday.mp3");
    EXPECT_EQ(answer.head, "HTTP/1.1 404 NOT FOUND\r\n\r\n");
    // The entry is still in the library, so the 404 came from looking at the disk and not from a
    // missing index.
    EXPECT_NE(Branches.library->FindFileByIndex(index), nullptr) << "not checked yet";
}
