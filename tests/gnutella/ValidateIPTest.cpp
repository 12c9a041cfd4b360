// IP validation: the format check, the fixed refusals, spoof ranges, blocked addresses and
// the verdict cache.
#include "CacheFixture.h"

#include "core/Format.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/DPT_ValidateIP.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives a different address for each i below 65,536, in padded form: 300 is 1 * 256 + 44 and
// becomes 020.000.001.044. Rising numbers give texts in rising order, so two of them can serve as
// the ends of a range.
std::string Padded(int i) {
    return PadAddress("20.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
}

// Each test gets its own set of lists. The program-wide DPTValidateIP and SpoofNodes work on these
// lists, so what a test asks or blocks shows up in the members of branches.
class ValidateIP : public ::testing::Test {
protected:
    void SetUp() override { branches.root.ExternalAddress = "010.000.000.005"; }
    CacheBranches branches;
};

// Only the shape is judged: four parts of one to three digits with single dots between them. A
// part's value isn't looked at, so 999 passes, and padding is optional.
TEST(WellFormed, FourPartsOfOneToThreeDigits) {
    const struct {
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"001.002.003.004", true},   {"1.2.3.4", true},           {"999.999.999.999", true},
        {"1234.001.001.001", false}, {"001.002.003", false},      {"", false},
        {"1..2.3", false},           {"1.2.3.4.", false},         {".1.2.3", false},
        {"1.2.3.4.5", false},        {"a.b.c.d", false},          {"1.2.3.-4", false},
        {" 1.2.3.4", false},         {"001.002.003.0004", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tDPTValidateIP::IsWellFormed(c.text), c.wellFormed) << '"' << c.text << '"';
}

// The two refused addresses that are well formed are all 255 and all zero. Our own external
// address is accepted, and so are parts above 255. The second argument is false throughout, which
// keeps the verdicts out of the cache.
TEST_F(ValidateIP, FixedRefusals) {
    const struct {
        const char* address;
        bool acceptable;
    } cases[] = {
        {"255.255.255.255", false},  {"000.000.000.000", false}, {"010.000.000.005", true},
        {"010.000.000.006", true},   {"999.999.999.999", true},  {"001.002.003", false},
        {"1234.000.000.001", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DPTValidateIP.IsAcceptable(c.address, false), c.acceptable) << c.address;
    EXPECT_EQ(branches.verdicts.ChildCount, 0) << "nothing remembered";

    // Other nodes may share our address: only address and port make ourselves.
    branches.root.ListenPort = 6346;
    EXPECT_TRUE(tDPTValidateIP::IsOwnNode("010.000.000.005", 6346));
    EXPECT_FALSE(tDPTValidateIP::IsOwnNode("010.000.000.005", 6347));
    EXPECT_FALSE(tDPTValidateIP::IsOwnNode("010.000.000.006", 6346));
    // Without a known external address no node counts as our own, even when the port matches.
    branches.root.ExternalAddress.clear();
    EXPECT_FALSE(tDPTValidateIP::IsOwnNode("010.000.000.005", 6346));
}

TEST_F(ValidateIP, SpoofRangesFromRemoteSettings) {
    // Settings 499 and 701 lie just outside the numbers that are read, while 500 and 700 are both
    // included. Settings 650 and 700 lack a second address: they are counted among the four ranges
    // but match nothing, as the cases for 030 and 172 show.
    branches.settings.Append(499, "001.000.000.000;001.255.255.255");
    branches.settings.Append(500, "10.0.0.0;10.255.255.255");
    branches.settings.Append(600, "192.168.001.010;192.168.001.020");
    branches.settings.Append(650, "030.000.000.000;");
    branches.settings.Append(700, "172.16.0.1");
    branches.settings.Append(701, "020.000.000.000;020.255.255.255");
    SpoofNodes.LoadSpoofRanges();
    // The second load must replace the ranges, not add to them, or the size would be 8.
    SpoofNodes.LoadSpoofRanges();
    ASSERT_EQ(SpoofNodes.Ranges().size(), 4u) << "settings 500 to 700, loaded afresh";

    const struct {
        const char* address;
        bool spoofed;
    } cases[] = {
        {"010.000.000.000", true},  {"010.255.255.255", true},  {"10.1.2.3", true},
        {"009.255.255.255", false}, {"011.000.000.000", false}, {"192.168.001.010", true},
        {"192.168.001.020", true},  {"192.168.001.021", false}, {"001.002.003.004", false},
        {"020.000.000.001", false}, {"030.000.000.001", false}, {"172.016.000.001", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpoofNodes.IsSpoofed(c.address), c.spoofed) << c.address;
        EXPECT_EQ(DPTValidateIP.IsAcceptable(PadAddress(c.address), false), !c.spoofed)
            << c.address;
    }
}

TEST_F(ValidateIP, CachedVerdictAnswersFirst) {
    EXPECT_TRUE(DPTValidateIP.IsAcceptable("010.000.000.007", true));
    EXPECT_TRUE(DPTValidateIP.IsAcceptable("010.000.000.008", false));
    EXPECT_FALSE(DPTValidateIP.IsAcceptable("1.2.3", true));
    // Blocked behind the cache's back: only a verdict not remembered shows it.
    for (const char* address : {"010.000.000.007", "010.000.000.008"}) {
        // The nodes go straight into the blocked list. DPTValidateIP.Block would also have changed
        // the cached verdict, and the difference between the two addresses could not be seen.
        auto* node = new tBLockedNode;
        node->Address = address;
        branches.blocked.AddChild(node);
    }
    EXPECT_TRUE(DPTValidateIP.IsAcceptable("010.000.000.007", false)) << "remembered";
    EXPECT_FALSE(DPTValidateIP.IsAcceptable("010.000.000.008", false)) << "not remembered";
    EXPECT_FALSE(DPTValidateIP.IsAcceptable("1.2.3", false));
    EXPECT_EQ(branches.verdicts.ChildCount, 2);

    // Blocking turns a cached acceptable verdict to refused at once.
    EXPECT_TRUE(DPTValidateIP.IsAcceptable("010.000.000.009", true));
    DPTValidateIP.Block("010.000.000.009");
    EXPECT_FALSE(DPTValidateIP.IsAcceptable("010.000.000.009", true));
}

TEST_F(ValidateIP, CacheKeepsTheHundredLastAsked) {
    for (bool askedAgain : {false, true}) {
        // This set of lists takes over from the fixture's own for one turn, so each turn starts
        // with an empty cache.
        CacheBranches local;
        DPTValidateIP.IsAcceptable(Padded(0), true);
        for (int i = 1; i < tValidateIPLst::MaxEntries; ++i)
            DPTValidateIP.IsAcceptable(Padded(i), true);
        // Asking again makes address 0 the latest one asked, which leaves address 1 as the oldest.
        // The next new address then pushes out number 1 instead of number 0.
        if (askedAgain) DPTValidateIP.IsAcceptable(Padded(0), true);
        DPTValidateIP.IsAcceptable(Padded(tValidateIPLst::MaxEntries), true);
        ASSERT_EQ(local.verdicts.ChildCount, tValidateIPLst::MaxEntries);

        // The first two addresses are now refused: only a forgotten verdict shows it.
        local.settings.Append(500, Padded(0) + ";" + Padded(1));
        // The range takes effect only once it is loaded. From here a remembered address is still
        // accepted and a forgotten one is refused.
        SpoofNodes.LoadSpoofRanges();
        // Asked with false, so that this question doesn't change the cache before the next one.
        EXPECT_EQ(DPTValidateIP.IsAcceptable(Padded(0), false), askedAgain) << askedAgain;
        EXPECT_EQ(DPTValidateIP.IsAcceptable(Padded(1), false), !askedAgain) << askedAgain;
    }
}

TEST_F(ValidateIP, BlockedListKeepsTheHundredNewest) {
    branches.blocked.Block("010.000.000.001");
    // Blocking the same address twice must not take up a second place in the limited list.
    branches.blocked.Block("010.000.000.001");
    EXPECT_EQ(branches.blocked.ChildCount, 1);
    EXPECT_TRUE(branches.blocked.IsBlocked("010.000.000.001"));
    EXPECT_FALSE(branches.blocked.IsBlocked("10.0.0.1")) << "exact texts";

    branches.blocked.BlockRecord(ParseAddress("10.0.0.2", 6346));
    EXPECT_TRUE(branches.blocked.IsBlocked("010.000.000.002"));
    // Two addresses are blocked already, and 99 more make 101. Only the oldest has to give way, so
    // the second one is still there.
    for (int i = 0; i < tBlockedNodeLst::MaxBlocked - 1; ++i)
        branches.blocked.Block(Padded(i));
    EXPECT_EQ(branches.blocked.ChildCount, tBlockedNodeLst::MaxBlocked);
    EXPECT_FALSE(branches.blocked.IsBlocked("010.000.000.001")) << "the 101st frees the first";
    EXPECT_TRUE(branches.blocked.IsBlocked("010.000.000.002"));
    EXPECT_FALSE(DPTValidateIP.IsAcceptable(Padded(0), false));
}

TEST(BlockedNodesFile, AddressesSurviveSaveAndLoadInOrder) {
    tBlockedNodeLst list;
    // The list is filled exactly to its limit, so a load that dropped one entry too many would
    // show in the count.
    for (int i = 0; i < tBlockedNodeLst::MaxBlocked; ++i)
        list.Block(Padded(i));
    const Saved saved = Save(list);

    tBlockedNodeLst loaded;
    Load(loaded, saved);
    ASSERT_EQ(loaded.ChildCount, tBlockedNodeLst::MaxBlocked);
    int i = 0;
    for (const TData* child = loaded.FirstChild; child; child = child->Next, ++i) {
        EXPECT_EQ(static_cast<const tBLockedNode*>(child)->Address, Padded(i));
        EXPECT_EQ(child->Tag, 12);
    }
}

} // namespace
