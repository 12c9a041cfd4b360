// Recent files: hop limits, duplicates, the cap, the inspection order, the gossip walk, the
// records, and the inspection that blocks flooders and fabricated offers.
#include "gnutella/CacheFixture.h"

#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/Harvest.h"
#include "platform/Clock.h"
#include "sharing/RecentFileLst.h"
#include "sharing/ValidateResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds offers of files into the recent-file list and checks what is recorded, counted again,
// dropped, relayed, saved and inspected. Offered supplies a default offer of which a test changes
// a few fields, Offer passes it to the list, and Fill adds unrelated entries that push older ones
// back. Position in the list matters throughout: duplicates are sought among the 95 newest, while
// inspection starts behind the 51 newest. ValidateResponse works on the shared Branches, so the
// fixture registers its list there, and Reset empties list, blocks and verdicts between cases.
constexpr int32_t MB = 1048576;
constexpr double Start = 45000.5;

// Spreads n over the last three bytes, so different n below 2^24 give different addresses. For
// 70000 the bytes are 1, 17 and 112, which makes 20.1.17.112.
TAddressRecord Address(int n, uint16_t port = 6346) {
    return ParseAddress("20." + std::to_string(n >> 16) + "." + std::to_string(n >> 8 & 255) + "." +
                            std::to_string(n & 255),
                        port);
}

// The defaults describe one valid offer by holder 2, heard from source 1. Designated initializers
// must follow the order of these fields, so moving a field breaks the tests that name it.
struct Offered {
    bool announced = false;
    std::string name = "song.mp3";
    std::string hash{};
    uint32_t reserved = 0;
    TAddressRecord source = Address(1);
    TAddressRecord holder = Address(2);
    uint8_t hops = 0;
    int32_t index = 1;
    int32_t size = 5 * MB;
};

struct RecentBranches : CacheBranches {
    tRecentFileLst recent;
    // ValidateResponse is called without a list, so this one has to be reachable through Branches.
    RecentBranches() { Branches.recentFiles = &recent; }
};

class RecentFiles : public ::testing::Test {
protected:
    void SetUp() override { SetNow(Start); }
    // The gossip test's hook refers to a local vector, so it must not outlive that test.
    void TearDown() override { RelayRecentFile = nullptr; }

    void Offer(const Offered& o) {
        list.AddRecentFile(o.announced, o.name, o.hash, o.reserved, o.source, o.holder, o.hops,
                           o.index, o.size);
    }
    // Entries "filler<holder>" from holders that appear nowhere else.
    void Fill(int count, int firstHolder = 1000) {
        // Name, holder and size are what mark a duplicate. A second call with the same first
        // holder would therefore raise counts instead of adding entries, as long as the earlier
        // ones are among the 95 newest.
        for (int h = firstHolder; h < firstHolder + count; ++h)
            Offer({.name = "filler" + std::to_string(h), .holder = Address(h)});
    }
    void Reset() {
        // Deleting a node also takes it out of its list, which is what ends these loops.
        while (list.FirstChild)
            delete list.FirstChild;
        while (branches.blocked.FirstChild)
            delete branches.blocked.FirstChild;
        // Verdicts on addresses go too, so that a holder blocked in one case starts the next one
        // unjudged.
        while (branches.verdicts.FirstChild)
            delete branches.verdicts.FirstChild;
        SetNow(Start);
    }
    // The cast is unchecked and relies on the list holding nothing but tRecentFile nodes.
    const tRecentFile& Entry(const TData* node) { return static_cast<const tRecentFile&>(*node); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const TData* c = list.FirstChild; c; c = c->Next)
            names.push_back(Entry(c).FileName);
        return names;
    }

    RecentBranches branches;
    // A reference into branches, which therefore has to be declared before it.
    tRecentFileLst& list = branches.recent;
};

TEST_F(RecentFiles, OffersOutsideTheLimitsOfTheirHopCountAreIgnored) {
    // Both limits tighten with the hops, and the bounds themselves are refused. At 1 hop a name
    // must be shorter than 230 and a size above 2048 and below 1024 MB; at 5 hops it is 130, 1 MB
    // and 960 MB. From 12 hops on the limits stay at 80, 1 MB and 900 MB. An offer with 0 hops is
    // recorded whatever its size, even -1.
    const struct {
        int hops;
        size_t nameLength;
        int32_t size;
        bool recorded;
    } cases[] = {
        {0, 1000, 0, true},
        {0, 10, -1, true},
        {1, 100, 1000, false},
        {1, 100, 3000, true},
        {1, 100, 2048, false},
        {1, 100, 2049, true},
        {1, 229, 3000, true},
        {1, 230, 3000, false},
        {1, 100, 1024 * MB - 1, true},
        {1, 100, 1024 * MB, false},
        {2, 194, 10241, true},
        {2, 195, 10241, false},
        {2, 10, 10240, false},
        {2, 10, 990 * MB, false},
        {3, 169, 102401, true},
        {3, 10, 980 * MB, false},
        {4, 149, 512001, true},
        {4, 10, 512000, false},
        {5, 129, MB + 1, true},
        {5, 130, MB + 1, false},
        {5, 10, MB, false},
        {5, 10, 960 * MB - 1, true},
        {5, 10, 960 * MB, false},
        {10, 89, 910 * MB - 1, true},
        {10, 90, 2 * MB, false},
        {11, 84, 900 * MB - 1, true},
        {11, 85, 2 * MB, false},
        {11, 10, 900 * MB, false},
        {12, 79, MB + 1, true},
        {12, 80, 2 * MB, false},
        {12, 79, MB, false},
        {12, 79, 900 * MB - 1, true},
        {12, 79, 900 * MB, false},
        {200, 79, 2 * MB, true},
        {255, 80, 2 * MB, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const int before = list.ChildCount;
        // Every case has its own holder, so no offer can be taken for a repeat of an earlier one.
        Offer({.name = std::string(c.nameLength, 'x'),
               .holder = Address(++n),
               .hops = uint8_t(c.hops),
               .size = c.size});
        EXPECT_EQ(list.ChildCount - before, c.recorded ? 1 : 0)
            << "hops " << c.hops << ", name " << c.nameLength << ", size " << c.size;
    }
}

TEST_F(RecentFiles, NewEntryCarriesTheOffer) {
    // No field keeps its default, so one that is lost or swapped shows up. The size has to exceed
    // 102400 to be recorded at 3 hops, and the reserved number is above the signed 32-bit range.
    Offer({.announced = true,
           .name = "Live.ogg",
           .hash = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567",
           .reserved = 4000000000u,
           .source = Address(7, 6348),
           .holder = Address(8, 6349),
           .hops = 3,
           .index = 42,
           .size = 200000});
    ASSERT_EQ(list.ChildCount, 1);
    const tRecentFile& e = Entry(list.FirstChild);
    EXPECT_TRUE(e.Announced);
    EXPECT_EQ(e.FileName, "Live.ogg");
    EXPECT_EQ(e.Hash, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    EXPECT_EQ(e.Reserved, 4000000000u);
    EXPECT_EQ(e.SourceAddress, Address(7, 6348));
    EXPECT_EQ(e.HolderAddress, Address(8, 6349));
    EXPECT_EQ(e.HopCount, 3);
    EXPECT_EQ(e.FileIndex, 42);
    EXPECT_EQ(e.FileSize, 200000);
    EXPECT_EQ(e.SeenAt, Start);
    EXPECT_EQ(e.SeenCount, 1);
    EXPECT_FALSE(e.Validated);
}

TEST_F(RecentFiles, QueryHitOffersArriveThroughTheHarvestForm) {
    RecentFileOffer offer;
    // The holder comes from the hit and the source from the offer around it. At 1 hop the size
    // must exceed 2048, which 4000 does.
    offer.hit = {.announced = false,
                 .name = "a.mp3",
                 .sha1 = "QLFYWY2RI5WZCTEP6MJKR5CAFGP7FQ5X",
                 .port = 6350,
                 .address = "192.168.001.020",
                 .index = 9,
                 .size = 4000};
    offer.sourceAddress = "010.000.000.003";
    offer.sourcePort = 6346;
    offer.hops = 1;
    list.AddRecentFile(offer);
    ASSERT_EQ(list.ChildCount, 1);
    const tRecentFile& e = Entry(list.FirstChild);
    EXPECT_EQ(FormatAddressWithPort(e.HolderAddress), "192.168.001.020:6350");
    EXPECT_EQ(FormatAddressWithPort(e.SourceAddress), "010.000.000.003:6346");
    EXPECT_EQ(e.Hash, "QLFYWY2RI5WZCTEP6MJKR5CAFGP7FQ5X");
    EXPECT_EQ(e.FileIndex, 9);
    EXPECT_EQ(e.HopCount, 1);
    EXPECT_FALSE(e.Announced);
    // This form has no field for the number, so the entry gets zero.
    EXPECT_EQ(e.Reserved, 0u);
}

TEST_F(RecentFiles, SameOfferAmongTheNewestIsCountedAgain) {
    Offer({.name = "Song.MP3", .index = 1});
    SetNow(Start + Clock::OneMinute);
    // Name without regard to case, holder with port, and size make an offer the same. Source, hops
    // and index differ here and do not matter.
    Offer({.name = "sONG.mp3", .source = Address(9), .hops = 2, .index = 5});
    ASSERT_EQ(list.ChildCount, 1);
    const tRecentFile& e = Entry(list.FirstChild);
    EXPECT_EQ(e.SeenCount, 2);
    EXPECT_EQ(e.FileName, "Song.MP3") << "nothing else changes";
    EXPECT_EQ(e.FileIndex, 1);
    EXPECT_EQ(e.SourceAddress, Address(1));
    EXPECT_EQ(e.SeenAt, Start);

    Offer({.name = "song.mp3", .holder = Address(2, 7000)}); // other port
    Offer({.name = "song.mp3", .size = 5 * MB + 1});
    Offer({.name = "song.mp4"});
    // The first entry and three new ones: a changed port, size or name is enough for an entry of
    // its own.
    EXPECT_EQ(list.ChildCount, 4);
}

TEST_F(RecentFiles, DuplicateTestLooksAtTheNinetyFiveNewestOnly) {
    // With 94 younger entries the first offer is the 95th newest and is still found, so the list
    // stays at 95. With 95 it is the 96th, and the repeat is added: 1 + 95 + 1 = 97.
    for (const int younger : {94, 95}) {
        SCOPED_TRACE(younger);
        Reset();
        Offer({});
        Fill(younger);
        Offer({});
        const tRecentFile& first = Entry(list.FirstChild);
        if (younger == 94) {
            EXPECT_EQ(list.ChildCount, 95);
            EXPECT_EQ(first.SeenCount, 2);
        } else {
            EXPECT_EQ(list.ChildCount, 97) << "an older duplicate is a new entry";
            EXPECT_EQ(first.SeenCount, 1);
            EXPECT_EQ(Entry(list.LastChild).FileName, "song.mp3");
        }
    }
}

TEST_F(RecentFiles, TheEntryAboveTheCapFreesTheOldest) {
    // A different holder each time keeps the offers from being merged as duplicates, so the list
    // really fills up.
    for (int i = 0; i < tRecentFileLst::MaxEntries; ++i)
        Offer({.holder = Address(i), .index = i});
    ASSERT_EQ(list.ChildCount, tRecentFileLst::MaxEntries);
    // The neighbours are noted now, since the first entry is freed by the next offer and must not
    // be touched afterwards.
    TData* second = list.FirstChild->Next;
    TData* third = second->Next;
    list.AnnounceCursor = static_cast<tRecentFile*>(list.FirstChild);

    Offer({.holder = Address(70000), .index = -1});
    EXPECT_EQ(list.ChildCount, tRecentFileLst::MaxEntries);
    EXPECT_EQ(list.FirstChild, second);
    EXPECT_EQ(Entry(list.LastChild).FileIndex, -1);
    // Had the cursor kept its value, the next gossip step would have read a freed entry.
    EXPECT_EQ(list.AnnounceCursor, nullptr) << "its entry left the list";

    list.AnnounceCursor = static_cast<tRecentFile*>(list.LastChild);
    Offer({.holder = Address(70001)});
    EXPECT_EQ(list.FirstChild, third);
    // The entry that was last when the cursor was set now stands just before the new one.
    EXPECT_EQ(list.AnnounceCursor, list.LastChild->Prev) << "other removals leave it be";
}

TEST_F(RecentFiles, InspectionWalksBackFromBeyondTheFiftyOneNewest) {
    Fill(51, 1);
    // All 51 entries are among the newest, so there is nothing to inspect yet.
    EXPECT_EQ(list.NextEntryToValidate(), nullptr);

    Fill(4, 52);
    std::vector<std::string> order;
    while (const tRecentFile* e = list.NextEntryToValidate()) {
        // Ends the test if entries were handed out again and again instead of being marked as
        // validated.
        ASSERT_LT(order.size(), 10u);
        EXPECT_TRUE(e->Validated);
        order.push_back(e->FileName);
    }
    // Of 55 entries the four oldest lie behind the 51 newest. The walk starts at the younger end
    // of those four, so filler4 comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"filler4", "filler3", "filler2", "filler1"}));

    Fill(1, 56); // pushes filler5 out of the newest
    // filler5 is now the 52nd newest. The four older ones already carry their mark, so the call
    // after this one finds nothing.
    const tRecentFile* next = list.NextEntryToValidate();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->FileName, "filler5");
    EXPECT_EQ(list.NextEntryToValidate(), nullptr);
}

TEST_F(RecentFiles, GossipWalksTheListAndStopsAtTwelveHops) {
    std::vector<std::pair<std::string, int>> sent;
    // Records the hop count and the kind along with the name, so the order and the form of each
    // message are compared at once.
    RelayRecentFile = [&](const tRecentFile& e, uint8_t kind) {
        sent.emplace_back(e.FileName + "/" + std::to_string(e.HopCount), kind);
    };
    list.RebroadcastNextEntry(); // empty list: nothing
    Offer({.announced = true, .name = "a", .reserved = 5, .hops = 11});
    Offer({.name = "b", .hops = 12, .size = 2 * MB});
    Offer({.name = "c", .hash = "H", .hops = 0});
    for (int step = 0; step < 4; ++step)
        list.RebroadcastNextEntry();
    // Four steps give three messages. The first sends "a", the second passes over "b" because of
    // its 12 hops, the third sends "c", and the fourth begins again at "a". The entry announced
    // with the number 5 goes out with a number, the other one without.
    const std::vector<std::pair<std::string, int>> expected = {
        {"a/11", tRecentFile::AnnounceFileWithNumber},
        {"c/0", tRecentFile::AnnounceFile},
        {"a/11", tRecentFile::AnnounceFileWithNumber},
    };
    EXPECT_EQ(sent, expected);
    // The cursor names the entry that comes next, here "b" after the second turn of "a".
    EXPECT_EQ(list.AnnounceCursor, list.FirstChild->Next);

    RelayRecentFile = nullptr;
    EXPECT_NO_THROW(list.RebroadcastNextEntry());
    // One more step moves past "b" to the last entry.
    EXPECT_EQ(list.AnnounceCursor, list.LastChild);
}

TEST_F(RecentFiles, RecordsSurviveASaveAndALoad) {
    // Values at the edge of their types and a name outside ASCII, to catch narrowing or encoding
    // losses. The size still has to exceed 512000 for 4 hops.
    Offer({.announced = true,
           .name = "Ünïcode name.ogg",
           .hash = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567",
           .reserved = 123456789,
           .source = Address(300, 1),
           .holder = Address(301, 65535),
           .hops = 4,
           .index = -7,
           .size = 600000});
    Offer({.name = "b", .holder = Address(5)});
    // The repeat raises the count of "b" to 2, so that a count other than 1 is saved as well.
    Offer({.name = "b", .holder = Address(5)});
    // Makes 54 entries, three of them behind the 51 newest: the first filler, "b" and the long
    // offer. The two calls below mark the first two and leave the third for the loaded list.
    Fill(52);
    ASSERT_NE(list.NextEntryToValidate(), nullptr); // the oldest filler
    ASSERT_NE(list.NextEntryToValidate(), nullptr); // "b"
    // Set to an entry on purpose, so that the null after loading shows that it was not saved.
    list.AnnounceCursor = static_cast<tRecentFile*>(list.LastChild);

    const Saved saved = Save(list);
    tRecentFileLst loaded;
    Load(loaded, saved);
    ASSERT_EQ(loaded.ChildCount, list.ChildCount);
    EXPECT_EQ(loaded.AnnounceCursor, nullptr) << "not saved";
    // Both lists are walked in step. Their equal length was asserted above, so b cannot run out
    // before a.
    for (const TData *a = list.FirstChild, *b = loaded.FirstChild; a; a = a->Next, b = b->Next) {
        const tRecentFile &x = Entry(a), &y = Entry(b);
        EXPECT_EQ(x.FileName, y.FileName);
        EXPECT_EQ(x.FileSize, y.FileSize);
        EXPECT_EQ(x.FileIndex, y.FileIndex);
        EXPECT_EQ(x.Announced, y.Announced);
        EXPECT_EQ(x.Reserved, y.Reserved);
        EXPECT_EQ(x.HopCount, y.HopCount);
        EXPECT_EQ(x.HolderAddress, y.HolderAddress);
        EXPECT_EQ(x.SeenAt, y.SeenAt);
        EXPECT_EQ(x.SeenCount, y.SeenCount);
        EXPECT_EQ(x.Validated, y.Validated);
        EXPECT_EQ(x.SourceAddress, y.SourceAddress);
        EXPECT_EQ(x.Hash, y.Hash);
    }
    const tRecentFile* next = loaded.NextEntryToValidate();
    ASSERT_NE(next, nullptr) << "the loaded flags decide what is inspected";
    // The flags of the filler and of "b" were loaded as set, which leaves this entry alone to be
    // inspected.
    EXPECT_EQ(next->FileName, "Ünïcode name.ogg");
    EXPECT_EQ(loaded.NextEntryToValidate(), nullptr);
}

TEST_F(RecentFiles, OlderFilesCarryNoHash) {
    TextFile out;
    out.OpenWriteMemory();
    // The same key has to be set again before reading, as is done below.
    const std::string key = TBaseData::NewKey();
    TBaseData::WriteTag(out, 17);
    // The fields follow in the order in which the loader reads them, up to the source address.
    // Newer records have a hash besides, which is left out here.
    TBaseData::WriteString(out, "old.mp3");
    TBaseData::WriteInteger(out, 3000);
    TBaseData::WriteInteger(out, 4);
    TBaseData::WriteBoolean(out, false);
    TBaseData::WriteCardinal(out, 0);
    TBaseData::WriteByte(out, 2);
    TBaseData::WriteAddress(out, Address(3));
    TBaseData::WriteDateTime(out, Start);
    TBaseData::WriteInteger(out, 3);
    TBaseData::WriteBoolean(out, true);
    TBaseData::WriteAddress(out, Address(4));
    TBaseData::WriteTag(out, 0);
    TBaseData::WriteInteger(out, EndMark);
    out.Close();

    // The version has to be set before loading, because it tells the loader that no hash is to be
    // read.
    branches.root.DataFileVersion = 4;
    tRecentFileLst loaded;
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    loaded.LoadFromFile(in);
    // Finding the end mark next proves that the loader stopped exactly behind the record and did
    // not take later bytes for a hash.
    EXPECT_EQ(TBaseData::ReadInteger(in), EndMark);
    ASSERT_EQ(loaded.ChildCount, 1);
    const tRecentFile& e = Entry(loaded.FirstChild);
    EXPECT_EQ(e.FileName, "old.mp3");
    EXPECT_EQ(e.SeenCount, 3);
    EXPECT_EQ(e.SourceAddress, Address(4));
    EXPECT_EQ(e.Hash, "");
}

// ValidateResponse: the holder's entries, then the inspected one, then 51 newer entries of
// other nodes, so that the inspected one is the first to be looked at.
class Inspection : public RecentFiles {
protected:
    void Inspect(const std::vector<Offered>& earlier, const Offered& inspected) {
        for (const Offered& o : earlier)
            Offer(o);
        Offer(inspected);
        // Moves the inspected offer to 52nd newest, the first place that ValidateResponse looks
        // at.
        Fill(51);
        ValidateResponse();
        const TData* newest = list.LastChild;
        // Goes back from the last entry by the number that is spared, which lands on the inspected
        // one. Its mark shows that the outcome was reached by judging that entry and not another.
        for (int i = 0; i < tRecentFileLst::UninspectedNewest; ++i)
            newest = newest->Prev;
        EXPECT_TRUE(Entry(newest).Validated) << "the inspected entry";
    }
    // Address(2) is the default holder in Offered, so tests that leave the holder out are judged
    // here.
    bool HolderBlocked() { return branches.blocked.IsBlocked(FormatAddressPadded(Address(2))); }
};

TEST_F(Inspection, FabricatedOffersBlockTheHolder) {
    // n offers of the holder besides the inspected one, the i-th made by make(i).
    const auto offers = [](int n, auto make) {
        std::vector<Offered> all;
        for (int i = 0; i < n; ++i)
            all.push_back(make(i));
        return all;
    };
    // The same index under new names. The sizes differ from one another, so the rule about equal
    // sizes stays out of it.
    const auto otherName = [](int i) {
        return Offered{.name = "name" + std::to_string(i), .index = 7, .size = 1000 + i};
    };
    // The same name under new indexes. Each size differs as well, since otherwise these offers
    // would be merged as duplicates instead of adding entries.
    const auto otherIndex = [](int32_t size) {
        return [size](int i) {
            return Offered{.name = "song.mp3", .index = 100 + i, .size = size + 1 + i};
        };
    };
    // The same size under new names and indexes, so that size alone links them.
    const auto sameSize = [](int32_t size) {
        return [size](int i) {
            return Offered{.name = "file" + std::to_string(i), .index = 100 + i, .size = size};
        };
    };
    // Each rule is tried at its threshold and one below. Five other names under one index block,
    // as do seven other indexes for one name. For a file above 100 MB, which is 104857600 bytes,
    // five indexes are enough. Eleven other names of one size block only when that size is above
    // 5120. The offers have 0 hops, so the size limits for recording do not interfere.
    const struct {
        const char* what;
        std::vector<Offered> earlier;
        Offered inspected;
        bool blocked;
    } cases[] = {
        {"five other names under its index", offers(5, otherName), {.index = 7}, true},
        {"four other names under its index", offers(4, otherName), {.index = 7}, false},
        {"its name under seven other indexes", offers(7, otherIndex(1000)), {.index = 1}, true},
        {"its name under six other indexes", offers(6, otherIndex(1000)), {.index = 1}, false},
        {"a large file's name under five other indexes",
         offers(5, otherIndex(200 * MB)),
         {.index = 1, .size = 104857601},
         true},
        {"a file of 100 MB's name under five other indexes",
         offers(5, otherIndex(200 * MB)),
         {.index = 1, .size = 104857600},
         false},
        {"eleven other names of its size", offers(11, sameSize(5121)), {.size = 5121}, true},
        {"ten other names of its size", offers(10, sameSize(5121)), {.size = 5121}, false},
        {"eleven other names of a small size", offers(11, sameSize(5120)), {.size = 5120}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same holder, so a block left over from the case before would decide
        // this one.
        Reset();
        Inspect(c.earlier, c.inspected);
        EXPECT_EQ(HolderBlocked(), c.blocked);
    }
}

TEST_F(Inspection, OffersOfAnotherPortOrBeyondTheNewestDoNotCount) {
    std::vector<Offered> earlier;
    for (int i = 0; i < 5; ++i)
        earlier.push_back(
            {.name = "n" + std::to_string(i), .holder = Address(2, 6000), .index = 7});
    // Five names under the index would be enough, but they come from port 6000. The holder is
    // address and port together.
    Inspect(earlier, {.index = 7});
    EXPECT_FALSE(HolderBlocked());

    // The inspected entry stands 52nd newest; between it and the holder's six other names lie
    // older entries, so that five or four of those names fall within the 201 newest.
    for (const int between : {144, 145}) {
        Reset();
        for (int i = 0; i < 6; ++i)
            Offer({.name = "n" + std::to_string(i), .index = 7});
        // The 201 newest hold 51 fillers, the inspected entry and these. With 144 that is 196 and
        // five of the six names still count; with 145 it is 197 and four do, one too few.
        Fill(between, 5000);
        Inspect({}, {.index = 7});
        EXPECT_EQ(HolderBlocked(), between == 144) << between;
    }
}

TEST_F(Inspection, FloodersAreBlocked) {
    // Blocking needs more than five sightings and a high rate. Six within one second are too many,
    // six in two seconds, 3 a second, are not. Nine in two seconds, 4.5 a second, block, while
    // eight in 2.05 seconds, about 3.9 a second, pass.
    const struct {
        int sightings;
        double secondsLater;
        bool blocked;
    } cases[] = {
        {6, 1, true}, {6, 0, true},     {6, 2, false},  {5, 0, false},
        {9, 2, true}, {8, 2.05, false}, {6, -1, false}, // the clock went back: no rate to judge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sightings) + " in " + std::to_string(c.secondsLater));
        Reset();
        // Identical offers raise the count of one entry and leave its SeenAt at the first
        // sighting.
        for (int i = 0; i < c.sightings; ++i)
            Offer({});
        Fill(51);
        // The clock moves only now, so the time between the first sighting and the inspection is
        // exactly the one in the case.
        SetNow(Start + c.secondsLater * Clock::OneSecond);
        ValidateResponse();
        EXPECT_EQ(HolderBlocked(), c.blocked);
    }
}

TEST_F(Inspection, BlockingRefusesTheHolderAtOnce) {
    // Asked before the block too, so the later refusal shows that an earlier yes does not outlast
    // it.
    EXPECT_TRUE(DPTValidateIP.IsAcceptable(FormatAddressPadded(Address(2)), true));
    std::vector<Offered> earlier;
    for (int i = 0; i < 5; ++i)
        earlier.push_back({.name = "n" + std::to_string(i), .index = 7});
    Inspect(earlier, {.index = 7});
    EXPECT_TRUE(HolderBlocked());
    EXPECT_FALSE(DPTValidateIP.IsAcceptable(FormatAddressPadded(Address(2)), true));
    // The holder of a filler stays acceptable: the block falls on one address and not on the list.
    EXPECT_TRUE(DPTValidateIP.IsAcceptable(FormatAddressPadded(Address(1000)), false));

    // One more entry pushes the oldest filler out of the 51 newest, which gives the second
    // inspection something to look at.
    Fill(1, 9000);
    const int blocked = branches.blocked.ChildCount;
    ValidateResponse(); // the next entry is a filler: nothing more blocked
    EXPECT_EQ(branches.blocked.ChildCount, blocked);
}

} // namespace
