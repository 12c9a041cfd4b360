/*
 * Checks what happens to descriptors that peers send us (they are recorded, answered, forwarded,
 * routed back or dropped) and how our own pings and queries go out. The helpers build raw
 * descriptors as strings, and a test hands them to Receive, or to EnqueueDescriptor and
 * ProcessOneDescriptor when it has to act between queuing and handling. Results are read from the
 * sent list of each fake peer, from the record lists and the message queue under Branches, and
 * from the hits and seen lists. Several tests clear the sent lists after their set-up traffic, so
 * the later expectations see only what the step under test sent.
 */
#include "RoutingFixture.h"
#include "WireBytes.h"

#include "gnutella/GnuMessage.h"
#include "gnutella/GnuOwnDescriptors.h"
#include "gnutella/GnuOwnIds.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/GnuPingLst.h"
#include "gnutella/GnuQueryLst.h"

#include <array>
#include <memory>
#include <random>

using namespace std::literals;

namespace {
std::string Ping(const TGuid& id, uint8_t ttl, uint8_t hops) {
    return BuildDescriptor(id, GnuPing, ttl, hops, {});
}

// TTL 5 and 1 hop become 4 and 2 in the queue, so a pong built here still has TTL to travel on,
// and what decides its fate is the record kept for its id.
std::string Pong(const TGuid& id, const GnuIp& ip, uint16_t port = 6346) {
    return BuildDescriptor(id, GnuPong, 5, 1, BuildPongPayload({port, ip, 3, 4}));
}

// A query payload as peers send it: the speed field, the text, a NUL.
std::string Query(const TGuid& id, std::string_view text, uint8_t ttl = 5, uint8_t hops = 1) {
    std::string payload = Bytes({0, 0});
    payload.append(text);
    // The text ends at this byte, so a payload is three bytes longer than its text: two for the
    // speed field and one for the NUL.
    payload.push_back('\0');
    return BuildDescriptor(id, GnuQuery, ttl, hops, payload);
}

std::string Hit(const TGuid& id, const GnuIp& ip, uint16_t port = 6346) {
    const std::array<GnuHitFile, 1> files{{{1, 1000, "song.mp3"}}};
    return BuildDescriptor(id, GnuQueryHit, 5, 1,
                           BuildQueryHitPayload(port, ip, 100, files, TGuid{}));
}

// The descriptor as it leaves the queue: TTL and hops adjusted, nothing else changed.
std::string Adjusted(std::string descriptor) {
    // Plain arithmetic without the queue's limits: right only for descriptors that arrive with a
    // TTL of at least 1 and at most 6 hops. A TTL of 0 would wrap to 255 here, while the queue
    // leaves it at 0.
    descriptor[GnuTtlOffset] = char(uint8_t(descriptor[GnuTtlOffset]) - 1);
    descriptor[GnuHopsOffset] = char(uint8_t(descriptor[GnuHopsOffset]) + 1);
    return descriptor;
}

// Writes n low byte first into bytes 12 to 15, so 0x0102 gives 02 01 00 00 there. The 0xAA in byte
// 0 keeps these ids apart from the 0x55 one used beside them.
TGuid Numbered(uint32_t n) {
    TGuid id{0xAA};
    for (int i = 0; i < 4; ++i)
        id[12 + i] = uint8_t(n >> (8 * i));
    return id;
}

// The list keeps its newest Capacity records, and the newest record per ID is found
// whichever way records leave it.
template <class List, class Make> void ExpectBoundedWithNewestRecord(List& list, Make make) {
    const int capacity = List::Capacity;
    const TGuid repeated{0x55};
    list.AddChild(make(repeated, "first"));
    // With the record above, these capacity - 1 fillers fill the list exactly, so the next record
    // added is the first that has to push one out.
    for (int i = 1; i < capacity; ++i)
        list.AddChild(make(Numbered(i), "filler"));
    list.AddChild(make(repeated, "second")); // pushes "first" out
    EXPECT_EQ(list.ChildCount, capacity);
    // The record that left had the same ID as the one just added. Its removal must not take away
    // the index entry, which by now belongs to "second".
    EXPECT_EQ(list.FindNewest(repeated)->OriginIP, "second");
    EXPECT_EQ(list.FindNewest(Numbered(1))->OriginIP, "filler");

    list.AddChild(make(repeated, "third")); // pushes Numbered(1) out
    EXPECT_EQ(list.FindNewest(Numbered(1)), nullptr);
    EXPECT_EQ(list.FindNewest(repeated)->OriginIP, "third");
    delete list.FindNewest(repeated); // out of turn: the older one takes over
    EXPECT_EQ(list.FindNewest(repeated)->OriginIP, "second");

    // One place is free after the delete, so the first of these fits and each later one pushes a
    // record out. The IDs start at capacity, beyond the fillers' 1 to capacity - 1. Afterwards the
    // list holds exactly these records, with Numbered(capacity) as its oldest.
    for (int i = 0; i < capacity; ++i)
        list.AddChild(make(Numbered(capacity + i), "later"));
    EXPECT_EQ(list.ChildCount, capacity);
    EXPECT_EQ(list.FindNewest(repeated), nullptr);
    EXPECT_EQ(list.FindNewest(Numbered(capacity))->OriginIP, "later");

    // Many records whose IDs often repeat, leaving in turn and out of turn: the index agrees
    // with a walk from the newest record back.
    std::mt19937 random(7);
    // The generator has a fixed seed and the standard fixes its output, so each run takes the same
    // path. With as many IDs as the list has places and three times as many additions, repeats are
    // frequent.
    std::vector<TGuid> pool(static_cast<size_t>(capacity));
    for (TGuid& id : pool)
        for (uint8_t& byte : id)
            byte = uint8_t(random());
    for (int i = 0; i < 3 * capacity; ++i) {
        list.AddChild(make(pool[random() % pool.size()], "random"));
        // The ID drawn may have no record at the moment. FindNewest then gives null, and deleting
        // null does nothing.
        if (i % 7 == 0) delete list.FindNewest(pool[random() % pool.size()]);
    }
    int mismatches = 0;
    for (const TGuid& id : pool) {
        const TData* newest = nullptr;
        // Compares addresses, not contents, since several records may share ID and origin. The
        // cast takes its type from FindNewest, so the template works for either list without
        // naming the record type.
        for (TData* node = list.LastChild; node && !newest; node = node->Prev)
            if (static_cast<decltype(list.FindNewest(id))>(node)->Id == id) newest = node;
        mismatches += list.FindNewest(id) != newest;
    }
    EXPECT_EQ(mismatches, 0);
}

// Leaves out the address that each sent entry also holds, so two peers compare equal when they got
// the same bytes in the same order.
std::vector<std::string> BytesOf(const FakeConnection& peer) {
    std::vector<std::string> out;
    for (const auto& sent : peer.sent)
        out.push_back(sent.bytes);
    return out;
}
} // namespace

using Routing = RoutingFixture;

TEST(OwnIds, TheLatestIdsAreKeptAndAnIdNotedAgainOutlivesItsFirstNote) {
    auto ids = std::make_unique<tGnuOwnIds>();
    constexpr uint32_t Capacity = tGnuOwnIds::Capacity;
    for (uint32_t n = 0; n < Capacity; ++n)
        ids->Note(Numbered(n));
    ids->Note(Numbered(5)); // again: its first place leaves, it stays
    for (uint32_t n = Capacity; n < 3 * Capacity; ++n)
        ids->Note(Numbered(n));
    // Only the last Capacity ids remain, 2 * Capacity to 3 * Capacity - 1. Even 5 is gone, because
    // its second note is older than those.
    int wrong = 0;
    for (uint32_t n = 0; n < 3 * Capacity; ++n)
        wrong += ids->Contains(Numbered(n)) != (n >= 2 * Capacity);
    EXPECT_EQ(wrong, 0);

    auto again = std::make_unique<tGnuOwnIds>();
    for (uint32_t n = 0; n < Capacity; ++n)
        again->Note(Numbered(n));
    again->Note(Numbered(5));
    // With the repeated 5, these make 101 notes after the list was full, so the places of 0 to 100
    // are given up. 5 survives through its second note, 6 has no other, and 200 has not been
    // reached.
    for (uint32_t n = Capacity; n < Capacity + 100; ++n)
        again->Note(Numbered(n));
    EXPECT_TRUE(again->Contains(Numbered(5)));
    EXPECT_FALSE(again->Contains(Numbered(6)));
    EXPECT_TRUE(again->Contains(Numbered(200)));
}

TEST_F(Routing, TtlAndHopsAreAdjustedOnEnqueue) {
    struct Case {
        int ttl, hops, wantTtl, wantHops;
    };
    // A TTL of 0 stays 0 instead of wrapping. Hops may reach 7 with the TTL intact (5/6 gives
    // 4/7), but a descriptor that would go beyond 7 is held at 7 and loses its whole TTL (5/7
    // gives 0/7).
    static constexpr std::array Cases{
        Case{1, 0, 0, 1}, Case{7, 0, 6, 1}, Case{0, 3, 0, 4},
        Case{5, 6, 4, 7}, Case{5, 7, 0, 7}, Case{255, 255, 0, 7},
    };
    auto& peer = Peer("10.0.0.2");
    for (const Case& c : Cases) {
        EnqueueDescriptor(peer, Ping(Id(1), uint8_t(c.ttl), uint8_t(c.hops)));
        const GnuHeader header = HeaderOf(std::string(Oldest()->Bytes()));
        EXPECT_EQ(header.ttl, c.wantTtl) << c.ttl << "/" << c.hops;
        EXPECT_EQ(header.hops, c.wantHops) << c.ttl << "/" << c.hops;
        // The source is kept as text with three digits to each octet, the same form in which the
        // records hold their origin.
        EXPECT_EQ(Oldest()->Source, "010.000.000.002");
        // Nothing is processed here, so the message is removed by hand. Otherwise Oldest would
        // return this one again for the next case.
        delete Branches.gnuMessages->FirstChild;
    }
}

TEST_F(Routing, PingWithTtlOneIsAnsweredAndNotForwarded) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    Receive(a, Ping(Id(1), 1, 0));

    ASSERT_EQ(a.sent.size(), 1u);
    const GnuHeader header = HeaderOf(a.sent[0].bytes);
    // The pong carries the ping's id, by which peers on the way find its route, and a TTL equal to
    // the hops the ping has made after the adjustment: 0 + 1 = 1.
    EXPECT_EQ(header, (GnuHeader{Id(1), GnuPong, 1, 0, 14}));
    const auto pong = ParsePongPayload(std::string_view(a.sent[0].bytes).substr(GnuHeaderSize));
    EXPECT_EQ(*pong, (GnuPongInfo{6346, {10, 0, 0, 1}, 12, 5}));
    EXPECT_TRUE(b.sent.empty());

    const auto* record = static_cast<const tGnuPing*>(Branches.gnuPings->LastChild);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Id, Id(1));
    EXPECT_EQ(record->OriginIP, "010.000.000.002");
    EXPECT_EQ(record->Hops, 1);
}

TEST_F(Routing, DescriptorArrivingWithSevenHopsIsNeverForwarded) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    // Queuing turns TTL 5 with 7 hops into TTL 0 with 7 hops. Nothing is left to forward with, but
    // the ping is still answered, and its pong gets a TTL of 7 for the way back.
    Receive(a, Ping(Id(1), 5, 7));
    Receive(a, Query(Id(2), "four", 5, 7));

    ASSERT_EQ(a.sent.size(), 1u); // the pong only
    EXPECT_EQ(HeaderOf(a.sent[0].bytes).ttl, 7);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(Branches.gnuQueries->ChildCount, 1); // recorded all the same
}

TEST_F(Routing, PingIsForwardedFromTheQueuedBytesToConnectedPeersOnly) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& c = Peer("10.0.0.4");
    auto& connecting = Peer("10.0.0.5", ConnectionState::HandshakeSent);
    const std::string ping = Ping(Id(1), 3, 0);
    EnqueueDescriptor(a, ping);
    // Noted before processing, which takes the message off the queue. As an integer it can be
    // compared later without touching memory that may be gone.
    const auto queued = reinterpret_cast<uintptr_t>(Oldest()->Bytes().data());
    ProcessOneDescriptor();

    for (const FakeConnection* peer : {&b, &c}) {
        ASSERT_EQ(peer->sent.size(), 1u);
        EXPECT_EQ(peer->sent[0].bytes, Adjusted(ping));
        EXPECT_EQ(peer->sent[0].data, queued); // no copy per peer
    }
    EXPECT_TRUE(connecting.sent.empty());
    EXPECT_EQ(a.sent.size(), 1u); // its pong
}

// Two peers that are connected to each other pass us the same descriptor once per path.
TEST_F(Routing, QueriesOfEveryLengthAreForwardedByteForByte) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    // Around the size that a queued message holds in itself, and far above it.
    const std::size_t lengths[] = {4, tGnuMessage::InlineSize - 26, tGnuMessage::InlineSize - 25,
                                   900};
    std::vector<std::string> expected;
    uint8_t n = 10;
    // A query is 26 bytes longer than its text: 23 of header, 2 of speed and the NUL. The second
    // length therefore fills InlineSize exactly and the third is one byte over it.
    for (const std::size_t length : lengths) {
        // Each query needs an id of its own, since one seen before would not be forwarded.
        const std::string query = Query(Id(n++), std::string(length, 'A'));
        Receive(a, query);
        expected.push_back(Adjusted(query));
    }
    EXPECT_EQ(BytesOf(b), expected);
}

TEST_F(Routing, APingOrQuerySeenBeforeIsNeitherAnsweredNorForwarded) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& c = Peer("10.0.0.4");
    Receive(a, Ping(Id(1), 3, 0));
    Receive(a, Query(Id(2), "blue moon", 3, 0));
    for (auto* p : {&a, &b, &c})
        p->sent.clear();
    // The TTL of 3 would let these travel on, so only the known ids can stop them. It makes no
    // difference whether another peer brings them or the first one repeats itself.
    Receive(b, Ping(Id(1), 3, 0));
    Receive(b, Query(Id(2), "blue moon", 3, 0));
    Receive(a, Ping(Id(1), 3, 0));
    for (const FakeConnection* p : {&a, &b, &c})
        EXPECT_TRUE(p->sent.empty());
    EXPECT_EQ(Branches.gnuPings->ChildCount, 1);
    EXPECT_EQ(Branches.gnuQueries->ChildCount, 1);
    // A repeated query is not counted against the peer that brought it.
    EXPECT_EQ(b.Queries, 0);

    // The pong still goes back to the peer that brought the ping first.
    const std::string pong = Pong(Id(1), {192, 168, 1, 9});
    Receive(c, pong);
    EXPECT_EQ(BytesOf(a), std::vector{Adjusted(pong)});
    EXPECT_TRUE(b.sent.empty());
}

// Ours come back when the peers form a loop; answering would send us our own address.
TEST_F(Routing, OurOwnPingOrQueryComingBackIsDropped) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    // The ping goes to this one peer while the query goes to each connected peer, so a holds both
    // of them.
    a.SendPing();
    ASSERT_TRUE(SendQuery("blue moon"));
    const std::vector<std::string> sent = BytesOf(a);
    ASSERT_EQ(sent.size(), 2u);
    a.sent.clear();
    b.sent.clear();
    for (const std::string& own : sent) {
        std::string back = own;
        // They left with TTL 7 and 0 hops, and these values make them look as if they had passed
        // through two peers. The TTL is still high enough for forwarding, so the drop must come
        // from the id.
        back[GnuTtlOffset] = 5;
        back[GnuHopsOffset] = 2;
        Receive(b, back);
    }
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(Branches.gnuPings->ChildCount, 0);
    EXPECT_EQ(Branches.gnuQueries->ChildCount, 0);
}

TEST_F(Routing, PongWithoutARouteGoesNowhere) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& closed = Peer("10.0.0.4");
    // Leaves a record that routes Id(2) to this peer. With TTL 1 the ping goes no further, so the
    // other two peers receive nothing.
    Receive(closed, Ping(Id(2), 1, 0));
    closed.State = ConnectionState::Closed;
    closed.sent.clear();

    Receive(a, Pong(Id(1), {192, 168, 1, 9})); // no record
    Receive(a, Pong(Id(2), {192, 168, 1, 9})); // origin closed
    std::string shortPong = Pong(Id(2), {192, 168, 1, 9}).substr(0, GnuHeaderSize + 13);
    // A pong payload has 14 bytes. The length field is lowered to match the cut, so the descriptor
    // agrees with itself and only the pong's own size is wrong.
    shortPong[GnuLengthOffset] = 13;
    // Connected again, the route for Id(2) is usable, so nothing but the length can stop the pong
    // that follows.
    closed.State = ConnectionState::Connected;
    Receive(a, shortPong); // too short
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(b.sent.empty());
    EXPECT_TRUE(closed.sent.empty());
}

TEST_F(Routing, PongCarryingOurOwnAddressMarksTheLoopBad) {
    auto& a = Peer("10.0.0.2");
    Receive(a, Pong(Id(1), {10, 0, 0, 2}));
    EXPECT_EQ(a.State, ConnectionState::Connected);
    Receive(a, Pong(Id(1), {10, 0, 0, 1}));
    EXPECT_EQ(a.State, ConnectionState::Bad);
}

TEST_F(Routing, OneInAHundredPongsAndOneInFifteenHitsFeedTheNodeCache) {
    auto& a = Peer("10.0.0.2");
    constexpr int Rounds = 3000;
    for (int i = 0; i < Rounds; ++i)
        Receive(a, Pong(Id(1), {192, 168, 1, 9}, 6347));
    const auto pongsSeen = seen.size();
    // The choice is random, so the bounds are wide: one in 100 of 3000 pongs is about 30, and one
    // in 15 of the 3000 hits below is about 200. The id has no record, which shows that harvesting
    // does not depend on a route.
    EXPECT_GT(pongsSeen, 10u);
    EXPECT_LT(pongsSeen, 60u);
    EXPECT_EQ(seen.front(), std::make_pair(std::string("192.168.001.009"), uint16_t(6347)));

    seen.clear();
    for (int i = 0; i < Rounds; ++i)
        Receive(a, Hit(Id(1), {192, 168, 1, 8}, 6348));
    EXPECT_GT(seen.size(), 120u);
    EXPECT_LT(seen.size(), 300u);
    EXPECT_EQ(seen.front(), std::make_pair(std::string("192.168.001.008"), uint16_t(6348)));

    seen.clear();
    RoutingHooks.isAcceptable = [](const std::string&) { return false; };
    // At one in 100 these would add about five entries, so an empty list is very unlikely to be
    // mere chance.
    for (int i = 0; i < 500; ++i)
        Receive(a, Pong(Id(1), {192, 168, 1, 9}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(Routing, LoadRuleDropsFarTravelledDescriptorsFirst) {
    struct Case {
        int queued;
        uint8_t type;
        int hops;
        bool kept;
    };
    // The hops are those received, before the queue adds one. The limit falls as the queue grows:
    // a query with 5 hops passes at 200 queued, with 4 at 350, with 3 at 450, with 1 at 650 and
    // with 0 at 749. The types 0xFF and 0x7F pass at 350 with 6 hops, where a query with 5 is
    // refused.
    static constexpr std::array Cases{
        Case{199, GnuQuery, 7, true},  Case{200, GnuQuery, 6, false}, Case{200, GnuQuery, 5, true},
        Case{299, GnuQuery, 6, false}, Case{350, GnuQuery, 5, false}, Case{350, GnuQuery, 4, true},
        Case{450, GnuQuery, 4, false}, Case{450, GnuQuery, 3, true},  Case{550, GnuPing, 3, false},
        Case{650, GnuQuery, 2, false}, Case{650, GnuQuery, 1, true},  Case{700, GnuQuery, 1, false},
        Case{749, GnuQuery, 0, true},  Case{350, 0xFF, 6, true},      Case{350, 0x7F, 6, true},
    };
    auto& a = Peer("10.0.0.2");
    for (const Case& c : Cases) {
        while (Branches.gnuMessages->FirstChild)
            delete Branches.gnuMessages->FirstChild;
        // Pings with 0 hops pass the load rule at each length used here. The shared id does not
        // matter, because repeats are looked for when a message is handled, not when it is queued.
        for (int i = 0; i < c.queued; ++i)
            EnqueueDescriptor(a, Ping(Id(1), 1, 0));
        ASSERT_EQ(Branches.gnuMessages->ChildCount, c.queued);
        EnqueueDescriptor(a, BuildDescriptor(Id(2), c.type, 5, uint8_t(c.hops), {}));
        // At most 749 are queued before this one, so a kept descriptor brings the count to 750 at
        // most and pushes nothing out. The count alone therefore tells whether it was kept.
        const bool kept = Branches.gnuMessages->ChildCount == c.queued + 1;
        EXPECT_EQ(kept, c.kept) << c.queued << " queued, type " << int(c.type) << ", hops "
                                << c.hops;
    }
}

TEST_F(Routing, QueueDropsItsOldestAbove750) {
    auto& a = Peer("10.0.0.2");
    // Adds 751 pings, so the first one, Id(0), has to leave. The ids start over after 255, but the
    // queue keeps messages with equal ids side by side.
    for (int i = 0; i <= tGnuMessageLst::Capacity; ++i)
        EnqueueDescriptor(a, Ping(Id(uint8_t(i)), 1, 0));
    EXPECT_EQ(Branches.gnuMessages->ChildCount, 750);
    EXPECT_EQ(HeaderOf(std::string(Oldest()->Bytes())).id, Id(1));
}

TEST_F(Routing, RoutingListsKeepTheirNewestRecords) {
    EXPECT_EQ(tGnuPingLst::Capacity, 4000);
    EXPECT_EQ(tGnuQueryLst::Capacity, 2500);
    // The origin serves as a label here: it tells apart records that share an ID.
    ExpectBoundedWithNewestRecord(*Branches.gnuPings, [](const TGuid& id, const char* origin) {
        return new tGnuPing(id, origin, 1);
    });
    ExpectBoundedWithNewestRecord(*Branches.gnuQueries, [](const TGuid& id, const char* origin) {
        return new tGnuQuery(id, origin, "TEXT", 1);
    });
}

TEST_F(Routing, QueryTextIsChecked) {
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // The text needs at least 4 bytes, and two thirds of them must be of an accepted kind: "a*b?"
    // has 2 of 4 and fails. In the last row letters, digits and spaces make up only 15 of 27
    // bytes, so punctuation in it must count as accepted too. Four spaces pass, which is the text
    // SendIndexQuery sends.
    static constexpr std::array Cases{
        Case{"abc"sv, false},
        Case{"    "sv, true},
        Case{"abcd"sv, true},
        Case{"ab\0cdef"sv, false}, // the text ends at the NUL
        Case{"\xc3\xa9\xc3\xa8\xc3\xa0\xc3\xbc"sv, false},
        Case{"abc\xc3\xa9"sv, false}, // 3 of 5
        Case{"abcd\xc3\xa9"sv, true}, // 4 of 6: exactly two thirds
        Case{"a*b?"sv, false},
        Case{"[the] (best) <of>, 1+2-3./\\"sv, true},
    };
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    uint8_t id = 100;
    for (const Case& c : Cases) {
        b.sent.clear();
        const int before = Branches.gnuQueries->ChildCount;
        // Built from pointer and size, so the text with a NUL inside reaches the payload whole.
        Receive(a, Query(Id(id++), std::string(c.text.data(), c.text.size())));
        EXPECT_EQ(Branches.gnuQueries->ChildCount - before, c.accepted ? 1 : 0) << c.text;
        EXPECT_EQ(b.sent.size(), c.accepted ? 1u : 0u) << c.text;
    }
    // Four rows are accepted; the refused ones do not count as queries of the peer.
    EXPECT_EQ(a.Queries, 4);
    EXPECT_TRUE(a.sent.empty());
}

TEST_F(Routing, AcceptedQueryIsRecordedUpperCased) {
    auto& a = Peer("10.0.0.2");
    std::string query = Query(Id(4), "Blue Moon.mp3", 4, 2);
    // Comes after the NUL, so it must not show up in the recorded text.
    query += "trailing extensions";
    Receive(a, query);
    const auto* record = static_cast<const tGnuQuery*>(Branches.gnuQueries->LastChild);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Id, Id(4));
    EXPECT_EQ(record->OriginIP, "010.000.000.002");
    EXPECT_EQ(record->SearchText, "BLUE MOON.MP3");
    EXPECT_FALSE(record->Processed);
    EXPECT_EQ(record->Hops, 3);
}

TEST_F(Routing, QueriesAboveTheRateAreDropped) {
    struct Case {
        double connectedMinutes;
        int queries, results;
        bool accepted;
    };
    // The rows fit a limit of 450 queries a minute, with results subtracted and one minute added
    // to the time connected. 899 / 2 = 449.5 passes and 901 / 2 = 450.5 does not; 460 - 11 = 449
    // passes; 4499 / 10 = 449.9 passes and 4501 / 10 = 450.1 does not.
    static constexpr std::array Cases{
        Case{0, 449, 0, true},   Case{0, 450, 0, false}, Case{1, 899, 0, true},
        Case{1, 901, 0, false},  Case{0, 460, 11, true}, Case{9, 4499, 0, true},
        Case{9, 4501, 0, false},
    };
    auto& a = Peer("10.0.0.2");
    uint8_t id = 100;
    for (const Case& c : Cases) {
        // Times are counted in days, so minutes are divided by 1440.
        a.ConnectedSince = Noon - c.connectedMinutes / (24 * 60);
        a.Queries = c.queries;
        a.Results = c.results;
        const int before = Branches.gnuQueries->ChildCount;
        Receive(a, Query(Id(id++), "rate"));
        EXPECT_EQ(Branches.gnuQueries->ChildCount - before, c.accepted ? 1 : 0)
            << c.queries << " queries in " << c.connectedMinutes << " minutes";
        EXPECT_EQ(a.Queries, c.queries + (c.accepted ? 1 : 0));
    }
}

TEST_F(Routing, WhatNeedsTheSourceIsDroppedWhenItHasGone) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& gone = Peer("10.0.0.4");
    // Leaves the record that will route the pong for Id(6) back to b. The ping is also forwarded
    // to a, hence the clearing below.
    Receive(b, Ping(Id(6), 3, 0));
    a.sent.clear();
    // All three are queued while their sender exists and handled after it has left. The ping and
    // the query need the sender, but the pong needs only the record of Id(6) and still reaches b.
    EnqueueDescriptor(gone, Ping(Id(1), 3, 0));
    EnqueueDescriptor(gone, Query(Id(2), "gone away"));
    EnqueueDescriptor(gone, Pong(Id(6), {192, 168, 1, 9}));
    DropPeer(gone);

    for (int i = 0; i < 3; ++i)
        ProcessOneDescriptor();
    EXPECT_EQ(Branches.gnuPings->ChildCount, 2);   // recorded, no pong, not forwarded
    EXPECT_EQ(Branches.gnuQueries->ChildCount, 0); // dropped
    EXPECT_TRUE(a.sent.empty());
    EXPECT_EQ(b.sent.size(), 2u); // its own pong, then the routed one
    EXPECT_EQ(HeaderOf(b.sent[1].bytes).payloadType, GnuPong);
}

TEST_F(Routing, HitsAndPushesGoBackByTheQueryRecord) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& c = Peer("10.0.0.4");
    Receive(a, Query(Id(7), "seven"));
    for (auto* p : {&a, &b, &c})
        p->sent.clear();

    const std::string hit = Hit(Id(7), {192, 168, 1, 9});
    // A push is routed by the id in its header, here that of the query. The payload is filler of
    // the right size.
    const std::string push = BuildDescriptor(Id(7), GnuPush, 5, 1, std::string(GnuPushSize, 'p'));
    // The query was forwarded to b and c, but replies go only to the peer it came from, whichever
    // neighbour brings them.
    Receive(c, hit);
    Receive(c, push);
    EXPECT_EQ(BytesOf(a), (std::vector{Adjusted(hit), Adjusted(push)}));
    EXPECT_TRUE(b.sent.empty());
    EXPECT_TRUE(c.sent.empty());
    EXPECT_EQ(hits.size(), 1u); // the push is not harvested
}

TEST_F(Routing, HitFromAnAddressWeRefuseIsIgnoredEntirely) {
    struct Case {
        const char* what;
        GnuIp ip;
        uint16_t port;
        bool acceptable;
    };
    const std::array Cases{
        Case{"own external address", {10, 0, 0, 1}, 6346, true},
        Case{"port 0", {192, 168, 1, 9}, 0, true},
        Case{"refused by IP validation", {192, 168, 1, 9}, 6346, false},
    };
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    Receive(a, Query(Id(8), "some query"));
    for (const Case& c : Cases) {
        RoutingHooks.isAcceptable = [ok = c.acceptable](const std::string&) { return ok; };
        // One hit in 15 reaches the node cache, so a single one would mostly leave the seen list
        // empty anyway. Thirty would add about two entries if the refusal did not work.
        for (int i = 0; i < 30; ++i)
            Receive(b, Hit(Id(8), c.ip, c.port));
        EXPECT_TRUE(a.sent.empty()) << c.what;
        EXPECT_TRUE(hits.empty()) << c.what;
        EXPECT_TRUE(seen.empty()) << c.what;
        EXPECT_EQ(b.Results, 0) << c.what;
    }
}

TEST_F(Routing, TypesAreIgnoredOrCostRating) {
    struct Case {
        uint8_t type;
        int ratingChange;
    };
    static constexpr std::array Cases{
        Case{0x02, 0},  Case{0x03, 0},  Case{0x04, 0},  Case{0x82, 0},
        Case{0x30, -1}, Case{0x31, -1}, Case{0x55, -1},
    };
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    for (const Case& c : Cases) {
        // Set afresh for each row, so that one type's cost does not carry over into the next.
        a.Rating = 100;
        Receive(a, BuildDescriptor(Id(9), c.type, 5, 0, "xyz"));
        EXPECT_EQ(a.Rating, 100 + c.ratingChange) << int(c.type);
    }
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(b.sent.empty());
}

TEST_F(Routing, NothingIsHandledUntilTheProgramRuns) {
    auto& a = Peer("10.0.0.2");
    // A descriptor that arrives in this state is queued but not handled. It waits there, and the
    // first step after the change to Running answers it.
    ApplicationState = ApplicationStates::Starting;
    Receive(a, Ping(Id(1), 1, 0));
    EXPECT_EQ(Branches.gnuMessages->ChildCount, 1);
    EXPECT_TRUE(a.sent.empty());
    ApplicationState = ApplicationStates::Running;
    ProcessOneDescriptor();
    EXPECT_EQ(Branches.gnuMessages->ChildCount, 0);
    EXPECT_EQ(a.sent.size(), 1u);
}

TEST_F(Routing, OwnQueriesCarryTheSpeedFlagsAndGoToConnectedPeers) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    auto& connecting = Peer("10.0.0.4", ConnectionState::Connecting);
    ASSERT_TRUE(SendQuery("blue moon"));

    ASSERT_EQ(a.sent.size(), 1u);
    const std::string sent = a.sent[0].bytes;
    EXPECT_EQ(HeaderOf(sent).payloadType, GnuQuery);
    EXPECT_EQ(HeaderOf(sent).ttl, 7);
    EXPECT_EQ(HeaderOf(sent).hops, 0);
    // 2 bytes of speed, 9 of text and the NUL.
    EXPECT_EQ(HeaderOf(sent).payloadLength, 12u);
    EXPECT_EQ(sent.substr(GnuHeaderSize), Bytes({0x80, 0x00}) + "blue moon" + Bytes({0}));
    EXPECT_EQ(BytesOf(b), BytesOf(a));
    EXPECT_TRUE(connecting.sent.empty());
    // Our own query gets no record, so a hit for it has no route to follow and stays with us.
    EXPECT_EQ(Branches.gnuQueries->ChildCount, 0);

    a.sent.clear();
    EXPECT_TRUE(SendQuery(std::string(MaxQueryTextSent, 'x')));
    EXPECT_FALSE(SendQuery(std::string(MaxQueryTextSent + 1, 'x')));
    ApplicationState = ApplicationStates::Closing;
    EXPECT_FALSE(SendQuery("blue moon"));
    // Only the first of the three attempts was sent: one character over the limit is refused, not
    // cut, and nothing goes out while the program is closing.
    ASSERT_EQ(a.sent.size(), 1u);
    EXPECT_EQ(a.sent[0].bytes.size(), GnuHeaderSize + MaxQueryTextSent + 3);

    // Hits for our own query are harvested and go nowhere else.
    a.sent.clear();
    b.sent.clear();
    // Has to be restored before the hit arrives, which would otherwise stay in the queue
    // unhandled.
    ApplicationState = ApplicationStates::Running;
    Receive(b, Hit(HeaderOf(sent).id, {192, 168, 1, 9}));
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(b.sent.empty());
}

TEST_F(Routing, IndexQueryIsFourSpacesToOnePeer) {
    auto& a = Peer("10.0.0.2");
    auto& b = Peer("10.0.0.3");
    SendIndexQuery(a);
    ASSERT_EQ(a.sent.size(), 1u);
    const GnuHeader header = HeaderOf(a.sent[0].bytes);
    EXPECT_EQ(header.payloadType, GnuQuery);
    EXPECT_EQ(header.ttl, 7);
    EXPECT_EQ(header.hops, 0);
    EXPECT_EQ(header.payloadLength, 7u);
    // The payload is 7 bytes: two of speed with the same flags as our other queries, four spaces
    // and the NUL.
    EXPECT_EQ(a.sent[0].bytes.substr(GnuHeaderSize), Bytes({0x80, 0, ' ', ' ', ' ', ' ', 0}));
    EXPECT_TRUE(b.sent.empty());
}

TEST_F(Routing, OwnPingIsEmptyWithTtlSeven) {
    const std::string ping = BuildPing();
    EXPECT_EQ(ping.size(), GnuHeaderSize);
    const GnuHeader header = HeaderOf(ping);
    EXPECT_EQ(header.payloadType, GnuPing);
    EXPECT_EQ(header.ttl, 7);
    EXPECT_EQ(header.hops, 0);
    // Each ping gets a new id; with a repeated one, peers would take it for a ping they had
    // already seen.
    EXPECT_NE(HeaderOf(BuildPing()).id, header.id);
}
