// Bounded random input: mutated and random frames through every handler, random streams
// through the frame reader, random first lines through the accepting side.
#include "VorpFixture.h"
#include "core/Format.h"
#include "gnutella/Harvest.h"
#include "sharing/RecentFileLst.h"
#include "vorp/VorpFrames.h"

#include <random>

namespace {
class VorpFuzzTest : public VorpTest {
protected:
    // The recent files list and the harvest callback are put in after the base set-up. The
    // callback counts the offers and checks that no name is longer than a whole frame could carry.
    void SetUp() override {
        VorpTest::SetUp();
        Branches.recentFiles = new tRecentFileLst;
        Harvest.offerHit = [this](const HitOffer& offer) {
            ++offers;
            EXPECT_LE(offer.name.size(), Vorp::MaxFrameLength);
        };
    }
    void TearDown() override {
        // The callback captures this test object, so it is cleared before the object goes away.
        Harvest = {};
        delete Branches.recentFiles;
        VorpTest::TearDown();
    }

    std::string RandomBytes(std::size_t count) {
        std::string bytes(count, '\0');
        for (char& c : bytes)
            c = char(random() & 0xff);
        return bytes;
    }

    // A fixed seed makes a build repeat the same sequence on every run, so a failing input can be
    // reproduced.
    std::mt19937 random{20260601};
    int offers = 0;
};

TEST_F(VorpFuzzTest, RandomAndMutatedFramesThroughEveryHandler) {
    // The first four are the kinds that have handlers. 0 and 200 have none and must pass through
    // without effect.
    constexpr std::array<uint8_t, 6> Kinds{21, 22, 32, 91, 0, 200};
    for (int i = 0; i < 20000; ++i) {
        const uint8_t kind = Kinds[random() % Kinds.size()];
        std::string frame = WireFrame(kind, RandomBytes(random() % 120), 1 + int(random() % 2));
        // Half of the frames stay as they were built, a quarter get one random byte and a quarter
        // are cut, possibly to nothing. The 4 header bytes keep the size above zero, so the
        // remainders below are defined.
        switch (random() % 4) {
        case 0: // a random byte anywhere, the header included
            frame[random() % frame.size()] = char(random());
            break;
        case 1: // cut short
            frame.resize(random() % frame.size());
            break;
        default:
            break;
        }
        auto* message = new TVORPMessage;
        message->Frame = frame;
        // The version is drawn again here, independently of the one used to build the frame, so
        // many frames reach a handler of the other version.
        message->Protocol = Branches.vorpProtocols->FindVersion(1 + int(random() % 2));
        message->ConnectionId = i;
        Branches.vorpMessages->Enqueue(message);
        // Emptying the queue only now and then makes the handlers work through batches of varying
        // size instead of one message at a time.
        if (random() % 3 == 0)
            while (Branches.vorpMessages->ProcessNext()) {
            }
    }
    while (Branches.vorpMessages->ProcessNext()) {
    }
    // Without a lower bound the test would also pass if every frame were thrown away before it
    // reached a handler.
    EXPECT_GT(offers, 1000) << "announcements got through";
    EXPECT_LE(Branches.vorpNodes->ChildCount, TVORPNodeLst::MaxNodes);
    EXPECT_GT(Branches.vorpNodes->ChildCount, 100);
}

TEST_F(VorpFuzzTest, GarbageStreamsAreClosedAndMutatedStreamsNeverOverrun) {
    StartServer();
    // Even rounds send pure random bytes, odd rounds 300 well-formed frames with 20 bytes
    // overwritten at random. Each round uses a new host, and six connections stay below the limit
    // of seven even if none of them closes.
    for (int round = 0; round < 6; ++round) {
        Peer* peer = Accepted("127.0.0." + std::to_string(40 + round));
        ASSERT_TRUE(peer) << round;
        std::string stream;
        if (round % 2 == 0) {
            stream = RandomBytes(65536);
        } else {
            for (int f = 0; f < 300; ++f)
                stream += WireFrame(uint8_t(20 + random() % 80), RandomBytes(6 + random() % 60));
            for (int m = 0; m < 20; ++m)
                stream[random() % stream.size()] = char(random());
        }
        // The stream goes out in slices of 4096 bytes that ignore frame boundaries, and sending
        // stops once the other side has closed.
        for (std::size_t at = 0; at < stream.size() && !peer->closed; at += 4096) {
            peer->Send(std::string_view(stream).substr(at, 4096));
            WaitUntil([] { return false; }, 1);
        }
        if (round % 2 == 0) {
            EXPECT_TRUE(peer->WaitClosed()) << "a peer that sends garbage is closed";
        } else {
            // Frames are queued whole or the connection closes; nothing runs past a buffer.
            WaitUntil([&] { return peer->closed; }, 200);
        }
        EXPECT_LE(Branches.vorpMessages->ChildCount, TVORPMessageLst::MaxMessages);
        // Handles what was queued, which also lets the next round start with an empty queue.
        while (Branches.vorpMessages->ProcessNext()) {
        }
    }
}

TEST_F(VorpFuzzTest, RandomFirstLinesGetAnAnswerOrAreClosed) {
    StartServer();
    const std::array<std::string, 8> Words{"1", "2", "0", "-5", "99999", "7000", "x", ""};
    // Each line has 0 to 5 words, half of the lines also get an address with random bytes for a
    // port, and one in four lacks the closing blank line. An unfinished line must lead to a closed
    // connection, as the peer sends nothing more.
    for (int i = 0; i < 40; ++i) {
        std::string line = "VORP";
        for (int w = 0, n = int(random() % 6); w < n; ++w)
            line += " " + Words[random() % Words.size()];
        if (random() % 2) line += " 127.000.000.001:" + RandomBytes(random() % 8);
        line += random() % 4 ? "\r\n\r\n" : "";
        // Every line comes from a new host, 60 to 99, so the rule of one connection per host does
        // not decide the outcome. Accepted peers stay connected, which is why the total is checked
        // against the limit at the end.
        Peer& peer = Dial("127.0.0." + std::to_string(60 + i), line);
        ASSERT_TRUE(WaitUntil(
            [&] { return peer.closed || peer.received.find("\r\n\r\n") != std::string::npos; },
            WaitMs))
            << line;
        EXPECT_TRUE(peer.received.empty() || peer.received.starts_with("VORP OK ") ||
                    peer.received.starts_with("VORP NOTOK "))
            << peer.received;
    }
    EXPECT_LE(Branches.vorpConnections->CountIncoming(), TVORPConnectionLst::MaxIncoming);
}
} // namespace
