// Received frames: the queue, the handlers of the four kinds, the node list and its record,
// and the recent files passed on.
#include "RecordRoundTrip.h"
#include "VorpFixture.h"
#include "core/Format.h"
#include "gnutella/Harvest.h"
#include "sharing/RecentFileLst.h"
#include "vorp/VorpAnnouncing.h"
#include "vorp/VorpFrames.h"

namespace {
class MessagesTest : public VorpTest {
protected:
    // Both callbacks copy the offers into vectors, so a test can look at them after the message
    // that caused them is gone.
    void SetUp() override {
        VorpTest::SetUp();
        Branches.recentFiles = new tRecentFileLst;
        Harvest.offerHit = [this](const HitOffer& offer) { hits.push_back(offer); };
        Harvest.offerSource = [this](const HitOffer& offer) { sources.push_back(offer); };
    }
    void TearDown() override {
        // The callbacks capture this object and are cleared first, before the recent files and the
        // base fixture are taken down.
        Harvest = {};
        delete Branches.recentFiles;
        VorpTest::TearDown();
    }

    // Queues a frame as arrived from `source` on a connection of the version and handles it.
    void Receive(const std::string& frame, int version = 2,
                 TAddressRecord source = ParseAddress("10.0.0.9", 6346)) {
        auto* message = new TVORPMessage;
        message->Frame = frame;
        // The protocol object decides which layout the handler expects, so `version` must match
        // the one the frame was built for.
        message->Protocol = Branches.vorpProtocols->FindVersion(version);
        message->ConnectionId = 42;
        message->Source = source;
        Branches.vorpMessages->Enqueue(message);
        // A failed assertion in a helper leaves only the helper. The calling test goes on and
        // fails at its own checks.
        ASSERT_TRUE(Branches.vorpMessages->ProcessNext());
    }

    // The production writer builds the body in the shared buffer. The 4 header bytes it wrote are
    // skipped and WireFrame puts its own in front. Fields that the chosen layout does not carry,
    // such as the reserved value in kind 32, are dropped here.
    std::string Announcement(uint8_t kind, int version, const std::string& name, uint8_t hops) {
        VorpAnnouncement a;
        a.holder = ParseAddress("10.0.0.1", 6346);
        a.size = 5000000;
        a.index = 12;
        a.hops = hops;
        a.name = name;
        a.sha1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        a.reserved = 99;
        const uint16_t total = WriteAnnouncementFrame(VorpFrameBuffer.data(), kind, version, a);
        return WireFrame(
            kind,
            std::string_view(reinterpret_cast<const char*>(VorpFrameBuffer.data()) + 4, total - 4u),
            version);
    }

    // Walks the list from its oldest entry and gives null when there are fewer than n + 1 entries,
    // so check the count before using the result.
    tRecentFile* Recent(int n) const {
        TData* e = Branches.recentFiles->FirstChild;
        for (int i = 0; e && i < n; ++i)
            e = e->Next;
        return static_cast<tRecentFile*>(e);
    }

    std::vector<HitOffer> hits, sources;
};

// The six bytes of the address record are already in wire order, so they can serve as a frame body
// unchanged.
std::string Body(const TAddressRecord& address) {
    return std::string(reinterpret_cast<const char*>(address.bytes.data()), 6);
}

TEST_F(MessagesTest, NodeAddressFramesGrowTheNodeList) {
    Receive(WireFrame(21, Body(ParseAddress("10.1.1.1", 6346))));
    Receive(WireFrame(21, Body(ParseAddress("10.1.1.1", 6346))));
    EXPECT_EQ(Branches.vorpNodes->ChildCount, 1) << "the same address and port adds nothing";
    Receive(WireFrame(21, Body(ParseAddress("10.1.1.1", 6347))));
    EXPECT_EQ(Branches.vorpNodes->ChildCount, 2) << "another port is another node";
    // Five bytes are one short of an address record, so the handler has to ignore the frame
    // instead of reading past its end.
    Receive(WireFrame(21, Body(ParseAddress("10.1.1.2", 1)).substr(0, 5)));
    Receive(WireFrame(77, Body(ParseAddress("10.1.1.3", 1))));
    EXPECT_EQ(Branches.vorpNodes->ChildCount, 2) << "short frames and unknown kinds add nothing";
}

TEST_F(MessagesTest, StatusFrameSetsThePeerStatusOfItsConnection) {
    auto* other = new TVORPConnection;
    auto* sender = new TVORPConnection;
    Branches.vorpConnections->AddChild(other);
    Branches.vorpConnections->AddChild(sender);
    auto* message = new TVORPMessage;
    message->Frame = WireFrame(22, std::string("\x05\0\0\0\0\0", 6));
    message->Protocol = Branches.vorpProtocols->FindVersion(1);
    // A status is matched to its connection by this identifier, not by address or position. The
    // second connection is the sender, so a handler that simply took the first one would fail the
    // check on `other`.
    message->ConnectionId = sender->CreationId;
    Branches.vorpMessages->Enqueue(message);
    ASSERT_TRUE(Branches.vorpMessages->ProcessNext());
    EXPECT_EQ(sender->PeerStatus, 5);
    EXPECT_EQ(other->PeerStatus, 1);
    EXPECT_FALSE(Branches.vorpMessages->ProcessNext()) << "the queue is empty";
    // Values above 6 are held at 6, so a peer cannot claim a status outside the range the send
    // budget works with.
    Branches.vorpConnections->SetPeerStatus(200, sender->CreationId);
    EXPECT_EQ(sender->PeerStatus, 6) << "no more than any node computes";
}

// An announcement takes two ways: it is offered as a hit and as a source, and it is kept in the
// recent files with its hop count raised by one, 0 to 1 and 4 to 5, ready to be passed on.
TEST_F(MessagesTest, AnnouncementsAreOfferedAndRememberedOneHopFurther) {
    Receive(Announcement(91, 2, "first song.mp3", 0));
    Receive(Announcement(32, 2, "second song.mp3", 4));
    Receive(Announcement(32, 1, "third song.mp3", 1), 1);
    ASSERT_EQ(hits.size(), 3u);
    ASSERT_EQ(sources.size(), 3u);
    // The kind decides this mark: set for kind 91, not set for kind 32.
    EXPECT_TRUE(hits[0].announced);
    EXPECT_FALSE(hits[1].announced);
    EXPECT_EQ(hits[0].address, "010.000.000.001");
    EXPECT_EQ(hits[0].port, 6346);
    EXPECT_EQ(hits[0].index, 12u);
    EXPECT_EQ(hits[0].size, 5000000);
    EXPECT_EQ(hits[0].sha1, "") << "kind 91 carries no SHA-1";
    EXPECT_EQ(hits[1].sha1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    EXPECT_EQ(hits[2].sha1, "") << "nor does kind 32 of version 1";
    EXPECT_EQ(hits[1].name, "second song.mp3");
    ASSERT_EQ(Branches.recentFiles->ChildCount, 3);
    EXPECT_TRUE(Recent(0)->Announced);
    EXPECT_EQ(Recent(0)->Reserved, 99u);
    EXPECT_EQ(Recent(0)->HopCount, 1);
    EXPECT_EQ(Recent(1)->HopCount, 5);
    EXPECT_EQ(Recent(1)->Reserved, 0u);
    EXPECT_EQ(Recent(1)->Hash, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    // The source is the node that sent us the frame and the holder is the one named inside it.
    // Both are kept, as neither is sent the announcement again.
    EXPECT_EQ(FormatAddressWithPort(Recent(1)->SourceAddress), "010.000.000.009:6346");
    EXPECT_EQ(FormatAddressWithPort(Recent(1)->HolderAddress), "010.000.000.001:6346");
}

TEST_F(MessagesTest, HopsNeverWrapPastTheirLimits) {
    Receive(Announcement(91, 2, "x.mp3", 255));
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(Branches.recentFiles->ChildCount, 1);
    // The count is one byte wide, so 255 + 1 would come out as 0 and the entry would start its
    // journey afresh. It stays at 255 instead.
    EXPECT_EQ(Recent(0)->HopCount, 255) << "not wrapped to 0, which would lift the limits";
}

TEST_F(MessagesTest, QueueDropsItsOldestAbove1000) {
    // The messages are never handled, so they need neither frame nor protocol. Message 0 is
    // dropped when the 1001st arrives, which leaves number 1 at the front.
    for (int i = 0; i < 1001; ++i) {
        auto* message = new TVORPMessage;
        message->ConnectionId = i;
        Branches.vorpMessages->Enqueue(message);
    }
    EXPECT_EQ(Branches.vorpMessages->ChildCount, 1000);
    EXPECT_EQ(static_cast<TVORPMessage*>(Branches.vorpMessages->FirstChild)->ConnectionId, 1);
}

TEST_F(MessagesTest, NodeListBoundCursorAndRecord) {
    TVORPNodeLst& nodes = *Branches.vorpNodes;
    for (int i = 0; i < 2000; ++i)
        nodes.AddNode(
            ParseAddress("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 6346));
    // The cursor is put on the node about to be removed. Left as it was, it would point to freed
    // memory after the next call.
    nodes.Cursor = static_cast<TVorpNode*>(nodes.FirstChild);
    nodes.AddNode(ParseAddress("10.9.9.9", 6346));
    EXPECT_EQ(nodes.ChildCount, 2000);
    EXPECT_FALSE(nodes.FindNode(ParseAddress("10.0.0.0", 6346))) << "the oldest went";
    EXPECT_TRUE(nodes.FindNode(ParseAddress("10.0.0.1", 6346)));
    EXPECT_EQ(nodes.Cursor, nullptr) << "removing the cursor's node clears it";
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(nodes.PickRandom(), nullptr);

    TVORPNodeLst small;
    // A time other than BaseTime shows that FirstSeen really comes from the saved record, not from
    // the clock at loading.
    small.AddNode(ParseAddress("1.2.3.4", 5))->FirstSeen = BaseTime - 3;
    small.AddNode(ParseAddress("1.2.3.4", 6));
    const Saved saved = Save(small);
    TVORPNodeLst loaded;
    Load(loaded, saved);
    ASSERT_EQ(loaded.ChildCount, 2);
    EXPECT_EQ(loaded.FindNode(ParseAddress("1.2.3.4", 5))->FirstSeen, BaseTime - 3);
    EXPECT_TRUE(loaded.FindNode(ParseAddress("1.2.3.4", 6)));
}

// The record is written by hand in the older layout, where a second date and a float take part. If
// the reader did not step over the additional fields, it would lose its place, and the count or
// the address below would be wrong.
TEST_F(MessagesTest, FormatVersion4NodesCarryTwoFieldsMore) {
    TextFile out;
    out.OpenWriteMemory();
    const std::string key = TBaseData::NewKey();
    TBaseData::WriteTag(out, 30);
    TBaseData::WriteTag(out, 30);
    TBaseData::WriteAddress(out, ParseAddress("1.2.3.4", 5));
    TBaseData::WriteDateTime(out, BaseTime);
    TBaseData::WriteDateTime(out, BaseTime);
    TBaseData::WriteFloat(out, 2.5);
    TBaseData::WriteTag(out, 0);
    TBaseData::WriteInteger(out, EndMark);
    out.Close();
    // The reader picks the layout by this number. It is set just around Load and put back to 6, so
    // that whatever runs afterwards works with the current format.
    root->DataFileVersion = 4;
    TVORPNodeLst loaded;
    Load(loaded, Saved{key, out.TakeMemory()});
    root->DataFileVersion = 6;
    ASSERT_EQ(loaded.ChildCount, 1);
    EXPECT_EQ(loaded.FindNode(ParseAddress("1.2.3.4", 5))->FirstSeen, BaseTime);
}

TEST_F(MessagesTest, RecentFilesArePassedOnUntilTwelveHops) {
    std::vector<int> relayed;
    // The callback holds a reference to the local vector, so it is removed again before the test
    // returns.
    RelayRecentFile = [&](const tRecentFile& entry, uint8_t) { relayed.push_back(entry.HopCount); };
    const TAddressRecord holder = ParseAddress("10.0.0.1", 6346);
    for (uint8_t hops : {11, 12})
        Branches.recentFiles->AddRecentFile(true, "hop " + std::to_string(hops) + ".mp3", "", 0,
                                            holder, holder, hops, 1, 2000000);
    // Each call moves on by one entry, so two calls cover both files. The entry with 11 hops is
    // passed on, while the one with 12 has reached the limit and is passed over.
    Branches.recentFiles->RebroadcastNextEntry();
    Branches.recentFiles->RebroadcastNextEntry();
    RelayRecentFile = nullptr;
    EXPECT_EQ(relayed, std::vector<int>{11});
}
} // namespace
