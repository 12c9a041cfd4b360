// Downloads and their sources: matching offers, the node limits, cancel, cleanup, clear
// completed, short names, percentages, sorting and what the window shows.
#include "DownloadFixture.h"

#include "core/Globals.h"
#include "core/UserIO.h"
#include "downloads/CleanupDownloads.h"
#include "downloads/DownloadText.h"
#include "gnutella/Harvest.h"
#include "gnutella/SpeedStatistics.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds downloads in the fixture's list, puts them through offers, user actions and sorting, and
// compares what the objects then hold or show with tables of cases. Offers enter through the list
// or straight through one download, and the resulting nodes are read back from the child chain in
// order. From UserActions on, a recording UserIO and replaced hooks stand between the downloads
// and the outside, so dialogs, exclusions and freed connections end up in plain vectors. UserIO
// and the hooks are global, so whatever a test replaces has to be put back before its fixture is
// gone.
HitOffer Offer(const std::string& name, int32_t size, const std::string& sha1,
               const std::string& address, uint32_t index = 5) {
    HitOffer offer;
    offer.name = name;
    offer.size = size;
    offer.sha1 = sha1;
    offer.address = address;
    // Differs from the 6346 that AddSource gives, so a changed port shows that an offer reached an
    // existing node.
    offer.port = 6348;
    offer.index = index;
    offer.announced = true;
    return offer;
}

// Follows the child chain from first to last, so the result also tells the order of the nodes. The
// unchecked cast holds because the tests add only TDownload_Node children to a download.
std::vector<std::string> AddressesOf(const TDownload& d) {
    std::vector<std::string> addresses;
    for (const TData* c = d.FirstChild; c; c = c->Next)
        addresses.push_back(static_cast<const TDownload_Node*>(c)->Address);
    return addresses;
}

class Offers : public DownloadTest {};

// Size has to agree in any case. After that an equal hash or an equal name is enough: a differing
// hash does not outweigh the same name, and the download then keeps its own hash. An empty own
// hash is filled from the offer only when the offer matched, as the rows "first hash is taken" and
// "no own hash: other name" show.
TEST_F(Offers, SameSizeAndEitherTheSameHashOrTheSameNameIgnoringCase) {
    const std::string hashA(32, 'A'), hashB(32, 'B');
    const struct {
        const char* what;
        std::string ownHash;
        HitOffer offer;
        uint8_t state;
        bool added;
        std::string hashAfter;
    } cases[] = {
        {"name in other case", "", Offer("SONG.mp3", 1000, "", AddressOf(1)), 0, true, ""},
        {"name decides when hashes differ", hashA, Offer("song.MP3", 1000, hashB, AddressOf(1)), 0,
         true, hashA},
        {"equal hash, other name", hashA, Offer("other.mp3", 1000, hashA, AddressOf(1)), 0, true,
         hashA},
        {"other hash, other name", hashA, Offer("other.mp3", 1000, hashB, AddressOf(1)), 0, false,
         hashA},
        {"no own hash: other name", "", Offer("other.mp3", 1000, hashA, AddressOf(1)), 0, false,
         ""},
        {"first hash is taken", "", Offer("Song.mp3", 1000, hashB, AddressOf(1)), 0, true, hashB},
        {"other size", hashA, Offer("Song.mp3", 1001, hashA, AddressOf(1)), 0, false, hashA},
        {"not active", "", Offer("Song.mp3", 1000, "", AddressOf(1)), 3, false, ""},
        {"cancelling", "", Offer("Song.mp3", 1000, "", AddressOf(1)), 1, false, ""},
    };
    for (const auto& c : cases) {
        TDownload* d = AddDownload("Song.mp3", 1000);
        d->Hash = c.ownHash;
        d->State = c.state;
        branches.downloads.OfferSource(c.offer);
        EXPECT_EQ(d->ChildCount, c.added ? 1 : 0) << c.what;
        EXPECT_EQ(d->Hash, c.hashAfter) << c.what;
        if (c.added) {
            const auto& node = *static_cast<const TDownload_Node*>(d->FirstChild);
            EXPECT_EQ(node.Address, c.offer.address);
            EXPECT_EQ(node.Port, 6348);
            EXPECT_EQ(node.FileIndex, 5);
            EXPECT_EQ(node.NodeFileName, c.offer.name);
            EXPECT_TRUE(node.Announced);
            EXPECT_EQ(node.Quality, QualityUntested);
            // Offer sets no user agent, so this text is a default and not something the test
            // passed in.
            EXPECT_EQ(node.UserAgent, "Vandrel 3.3");
        }
        // Takes the download out of the list again, so the next case's offer meets one download
        // only.
        delete d;
    }
}

// The address identifies a node within a download. Port, file index and file name are overwritten
// by the newer offer, while quality and attempt score, which record experience with the node,
// survive it.
TEST_F(Offers, AKnownAddressIsUpdatedNotAddedAgain) {
    TDownload* d = AddDownload("Song.mp3", 1000);
    TDownload_Node* node = AddSource(*d, AddressOf(1), QualityTrusted);
    node->AttemptScore = 6;
    node->NodeFileName = "old name.mp3";
    branches.downloads.OfferSource(Offer("song.mp3", 1000, "", AddressOf(1), 77));
    ASSERT_EQ(d->ChildCount, 1);
    EXPECT_EQ(node->Port, 6348);
    EXPECT_EQ(node->FileIndex, 77);
    EXPECT_EQ(node->NodeFileName, "song.mp3");
    EXPECT_EQ(node->Quality, QualityTrusted);
    EXPECT_EQ(node->AttemptScore, 6);
}

// The four downloads differ in name, size or letter case, so the 1000-byte offer may reach just
// the second and the fourth. Matching does not stop at the first hit.
TEST_F(Offers, AnOfferReachesEveryDownloadOfItsFileWhateverOthersTheListHolds) {
    TDownload* other = AddDownload("other.mp3", 1000, 1);
    TDownload* first = AddDownload("Song.mp3", 1000, 2);
    TDownload* smaller = AddDownload("Song.mp3", 999, 3);
    TDownload* second = AddDownload("song.MP3", 1000, 4);
    branches.downloads.OfferSource(Offer("song.mp3", 1000, "", AddressOf(1), 5));
    EXPECT_EQ(first->ChildCount, 1);
    EXPECT_EQ(second->ChildCount, 1);
    EXPECT_EQ(other->ChildCount + smaller->ChildCount, 0);
    // Removes a matching entry and the head of the list, so the following offers must be matched
    // against what the list holds now.
    delete first;
    delete other;
    // A second address is needed here: the first would only update the node that is already there,
    // and the count would stay at 1.
    branches.downloads.OfferSource(Offer("song.mp3", 1000, "", AddressOf(2), 5));
    EXPECT_EQ(second->ChildCount, 2);
    // The same address is new to the smaller download, since known addresses are looked up per
    // download and not across the list.
    branches.downloads.OfferSource(Offer("song.mp3", 999, "", AddressOf(2), 5));
    EXPECT_EQ(smaller->ChildCount, 1);
}

// With more than 50 untested nodes the oldest untested one goes. Otherwise, with more than 100
// nodes in total, a bad one goes if there is one. The newcomer is then added if fewer than 250
// remain: 250 with a bad node becomes 249 and then 250 again, whereas 250 without one stays as it
// is. One node at most is freed per offer, which is why the bad node in the row of 152 stays.
TEST_F(Offers, UntestedAndBadNodesMakeRoomUnderTheLimits) {
    const struct {
        const char* what;
        int untested, trusted, bad;
        int countAfter;
        int freed; // index of the node that went, -1 for none
        bool added;
    } cases[] = {
        {"51 untested: the oldest untested goes", 51, 10, 0, 61, 0, true},
        {"50 untested: nothing goes", 50, 10, 0, 61, -1, true},
        {"250 without bad nodes: no room", 50, 200, 0, 250, -1, false},
        {"250 with a bad node: it goes", 50, 199, 1, 250, 249, true},
        {"100 with a bad node: it stays", 10, 89, 1, 101, -1, true},
        {"101 with a bad node: it goes", 10, 90, 1, 101, 100, true},
        {"51 untested and a bad node: only the untested goes", 51, 100, 1, 152, 0, true},
    };
    for (const auto& c : cases) {
        TDownload* d = AddDownload("Song.mp3", 1000);
        // Runs on through all three loops, so addresses are distinct and a node's number is also
        // its place in the list: untested first, then trusted, the bad one last. The freed column
        // relies on this, as with 249 for the bad node after 50 + 199 others.
        int i = 0;
        for (int n = 0; n < c.untested; ++n)
            AddSource(*d, AddressOf(i++), QualityUntested);
        for (int n = 0; n < c.trusted; ++n)
            AddSource(*d, AddressOf(i++), QualityTrusted);
        for (int n = 0; n < c.bad; ++n)
            AddSource(*d, AddressOf(i++), QualityBad);
        // Taken before the offer, because counts alone cannot tell which node went: 61 nodes stay
        // 61 when one leaves and one arrives.
        const std::vector<std::string> before = AddressesOf(*d);
        const std::string newcomer = AddressOf(1000);
        d->AddSourceIfMatching(Offer("Song.mp3", 1000, "", newcomer));

        std::vector<std::string> expected = before;
        if (c.freed >= 0) expected.erase(expected.begin() + c.freed);
        // A new node goes to the end of the chain, which keeps the oldest at the front.
        if (c.added) expected.push_back(newcomer);
        EXPECT_EQ(d->ChildCount, c.countAfter) << c.what;
        EXPECT_EQ(AddressesOf(*d), expected) << c.what;
        delete d;
    }
}

// A run of other characters becomes one blank, and none is kept at either end. The length is
// looked at only where a word ends, so words stay whole: "exactly sixteen" has 15 characters at
// its break and goes on to take the x, then stops at 17, while a single word of 31 letters is kept
// in full. The two bytes of the accented letter and the blank after it collapse into one blank.
TEST(ShortName, LettersDigitsAndSingleBlanksCutAfterSixteenCharacters) {
    const struct {
        const char* name;
        const char* shortName;
    } cases[] = {
        {"My_Song - Live (2003).mp3", "My Song Live 2003"},
        {"abc.mp3", "abc mp3"},
        {"__Leading and trailing__", "Leading and trailing"},
        {"a-b", "a b"},
        {"ThisIsAVeryLongWordWithoutBreaks.mp3", "ThisIsAVeryLongWordWithoutBreaks"},
        {"exactly sixteen.x.y", "exactly sixteen x"},
        {"caf\xc3\xa9 au lait", "caf au lait"},
        {"", ""},
        {"---", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeShortName(c.name), c.shortName) << c.name;

    // A download outside any list is enough here, because SetFileName itself derives the short
    // name.
    TDownload d;
    d.SetFileName("My_Song - Live (2003).mp3");
    EXPECT_EQ(d.ShortName, "My Song Live 2003");
}

// The shown value is the percentage less 0.5, rounded with halves going to the even number. So 3 %
// becomes 2.5 and shows as 2, while 4 % becomes 3.5 and shows as 4; 100 % becomes 99.5 and still
// shows as 100. The whole value simply drops the fraction. The two differ in the rows that are
// exactly 1, 3 or 99 percent. A size of zero gives 0 in both.
TEST(Percentage, ShownValueRoundsHalvesToEvenAfterTakingOffAHalf) {
    const struct {
        // Wide enough for the last row, where a 32-bit size times 100 no longer fits in 32 bits.
        int64_t downloaded, size;
        int shown, whole;
    } cases[] = {
        {27, 1000, 2, 2},
        {30, 1000, 2, 3},
        {1000, 1000, 100, 100},
        {0, 1000, 0, 0},
        {10, 1000, 0, 1},
        {20, 1000, 2, 2},
        {40, 1000, 4, 4},
        {35, 1000, 3, 3},
        {9, 1000, 0, 0},
        {990, 1000, 98, 99},
        {999, 1000, 99, 99},
        {5, 0, 0, 0},
        {2147483647, 2147483647, 100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayedPercentage(c.downloaded, c.size), c.shown)
            << c.downloaded << "/" << c.size;
        EXPECT_EQ(WholePercentage(c.downloaded, c.size), c.whole) << c.downloaded << "/" << c.size;
    }
}

// Answers the cleanup dialog with a chosen item and records what it shows.
class RecordingUserIO : public tUserIO {
public:
    // Item to pick in the cleanup dialog; other dialogs ignore it.
    int choice = 0;
    // False stands for leaving the dialog with Cancel: it is still recorded, but Accept is not
    // called.
    bool pressOk = true;
    // Dialogs, messages and errors share one log, so a single comparison also checks the order in
    // which they appeared.
    std::vector<std::string> shown;
    std::vector<int> help;

    bool Question(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void Message(const std::string& caption, const std::string& title,
                 const std::string& explanation) override {
        shown.push_back("message|" + caption + "|" + title + "|" + explanation);
    }
    void Error(const std::string& caption, const std::string& title, const std::string&) override {
        shown.push_back("error|" + caption + "|" + title);
    }
    bool Dialog(EditFrame& frame) override {
        shown.push_back("dialog|" + frame.Caption());
        if (!pressOk) return false;
        // The choice has to be in place before Accept runs, since Accept goes by itemIndex and
        // refuses when it is -1.
        if (auto* cleanup = dynamic_cast<TFrameCleanupDownloads*>(&frame))
            cleanup->rgCleanup.itemIndex = choice;
        return frame.Accept();
    }
    void ShowHelp(int topic) override { help.push_back(topic); }
    void FatalMessage(const std::string&) override {}
};

class UserActions : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        saved_ = UserIO;
        UserIO = &io;
        // The lambda holds this fixture's address. The destructor of the branches member puts the
        // old hooks back in its body, before its download list is destroyed, so the hook does not
        // outlast the fixture.
        DownloadHook.addExcluded = [this](const std::string& name, int32_t size,
                                          const std::string& hash) {
            excluded.push_back(name + "|" + std::to_string(size) + "|" + hash);
        };
    }
    // Done before the members go, so the global pointer never refers to a destroyed io.
    void TearDown() override { UserIO = saved_; }

    RecordingUserIO io;
    std::vector<std::string> excluded;

private:
    tUserIO* saved_ = nullptr;
};

// A completed download can be cancelled just like an active one, and its name, size and hash are
// then handed to the exclusion hook. In the states cancelling and finishing the call changes
// nothing and excludes nothing, so a second cancel adds no second entry.
TEST_F(UserActions, CancelExcludesTheFileUnlessAlreadyCancellingOrFinishing) {
    const struct {
        uint8_t state;
        bool cancelled;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
    for (const auto& c : cases) {
        // The vector belongs to the whole test, so an entry from the case before would otherwise
        // be counted again.
        excluded.clear();
        TDownload* d = AddDownload("Song.mp3", 1000);
        d->Hash = "HASH";
        d->State = c.state;
        d->CancelDownload();
        EXPECT_EQ(d->State, c.cancelled ? uint8_t(DownloadCancelling) : c.state) << int(c.state);
        EXPECT_EQ(excluded, c.cancelled ? std::vector<std::string>{"Song.mp3|1000|HASH"}
                                        : std::vector<std::string>{})
            << int(c.state);
        delete d;
    }
    TDownload* d = AddDownload("Song.mp3", 1000);
    d->KeyPressed('.'); // the Delete key
    EXPECT_EQ(d->State, DownloadCancelling);
}

// Percentages are truncated before they are compared: 4.9 % counts as 4 and falls under 5, while
// 5.0 % does not. The last two rows would qualify by percentage or by missing nodes, but they are
// completed and already cancelling, so no choice touches them.
TEST_F(UserActions, CleanupCancelsByTruncatedPercentageOrMissingNodesWithoutExclusion) {
    // Percent complete in tenths, and whether the download has a usable node.
    const struct {
        int tenths;
        bool usable;
        uint8_t state;
    } downloads[] = {{9, true, 0},    {10, true, 0},  {49, true, 0},  {50, true, 0},
                     {99, true, 0},   {100, true, 0}, {249, true, 0}, {250, true, 0},
                     {800, false, 0}, {0, true, 3},   {0, false, 1}};
    const struct {
        int choice;
        std::vector<int> cancelled; // indexes into downloads
        const char* text;
    } cases[] = {
        {0, {8}, "have zero nodes"},
        {1, {0}, "are less than 1% completed"},
        {2, {0, 1, 2}, "are less than 5% completed"},
        {3, {0, 1, 2, 3, 4}, "are less than 10% completed"},
        {4, {0, 1, 2, 3, 4, 5, 6}, "are less than 25% completed"},
    };
    for (const auto& c : cases) {
        io.shown.clear();
        std::vector<TDownload*> made;
        for (const auto& row : downloads) {
            TDownload* d = AddDownload("file" + std::to_string(made.size()), 1000000);
            // The size is 1000000, so a tenth of a percent is 1000 bytes: 249 tenths make 249000
            // bytes, or 24.9 %.
            d->Downloaded = row.tenths * 1000;
            d->State = row.state;
            // A download with only a bad node counts as having zero nodes, although its child list
            // is not empty.
            AddSource(*d, AddressOf(1), row.usable ? QualityTrusted : QualityBad);
            made.push_back(d);
        }
        io.choice = c.choice;
        branches.downloads.CleanupDialog();
        for (size_t i = 0; i < made.size(); ++i) {
            const bool chosen =
                std::find(c.cancelled.begin(), c.cancelled.end(), int(i)) != c.cancelled.end();
            EXPECT_EQ(made[i]->State, chosen ? uint8_t(DownloadCancelling) : downloads[i].state)
                << "choice " << c.choice << ", download " << i;
        }
        // The count covers the downloads cancelled by this run and leaves out the one that was
        // cancelling before. The wording stays plural for a single one: "Cancelled 1 downloads."
        EXPECT_EQ(io.shown,
                  (std::vector<std::string>{
                      "dialog|Cleanup downloads",
                      std::string("message|Cleanup completed|Cleanup downloads completed|") +
                          "Cancelled all downloads which " + c.text + ".\rCancelled " +
                          std::to_string(c.cancelled.size()) + " downloads."}));
        // Leftover active downloads would be picked up by the next choice and would change its
        // count.
        for (TDownload* d : made)
            delete d;
    }
    // Checked after all five choices: unlike CancelDownload, the cleanup leaves the files open to
    // be downloaded again.
    EXPECT_TRUE(excluded.empty());
}

TEST_F(UserActions, CleanupDialogLeftWithCancelChangesNothing) {
    TDownload* d = AddDownload("Song.mp3", 1000);
    io.pressOk = false;
    branches.downloads.CleanupDialog();
    EXPECT_EQ(d->State, DownloadActive);
    EXPECT_EQ(io.shown, std::vector<std::string>{"dialog|Cleanup downloads"});

    // Built directly and not through the dialog, to see the captions and the item preselected
    // before anyone chooses.
    TFrameCleanupDownloads frame(branches.downloads);
    EXPECT_EQ(frame.rgCleanup.caption, "Remove all downloads which");
    EXPECT_EQ(frame.rgCleanup.items.size(), 5u);
    EXPECT_EQ(frame.rgCleanup.itemIndex, 0);
    frame.rgCleanup.itemIndex = -1;
    EXPECT_FALSE(frame.Accept()) << "no item chosen";
}

// Button 2 is Clear completed. It is enabled exactly while a completed download is in the list, so
// clearing disables it again. A finishing download is not yet completed and stays, and those left
// keep their order.
TEST_F(UserActions, ClearCompletedFreesOnlyCompletedDownloadsAndItsButtonFollows) {
    TDownload* active = AddDownload("a", 1000);
    TDownload* finishing = AddDownload("b", 1000);
    finishing->State = DownloadFinishing;
    EXPECT_FALSE(branches.downloads.IsButtonEnabled(2));
    AddDownload("c", 1000)->State = DownloadCompleted;
    AddDownload("d", 1000)->State = DownloadCompleted;
    EXPECT_TRUE(branches.downloads.IsButtonEnabled(2));
    branches.downloads.ClearCompleted();
    ASSERT_EQ(branches.downloads.ChildCount, 2);
    EXPECT_EQ(branches.downloads.FirstChild, active);
    EXPECT_EQ(branches.downloads.LastChild, finishing);
    EXPECT_FALSE(branches.downloads.IsButtonEnabled(2));
}

// The prefix passed to the hook is the download's Id padded to six digits, 13 becoming 000013. The
// download with Id 12 is freed before the state is set to Running and must leave no entry; this
// relies on the test program not being in that state already.
TEST_F(UserActions, ForgettingPiecesOnlyWhileRunning) {
    std::vector<std::string> forgotten;
    DownloadHook.forgetDownload = [&](const std::string& prefix) { forgotten.push_back(prefix); };
    const ApplicationStates saved = ApplicationState;
    delete AddDownload("a", 1000, 12);
    ApplicationState = ApplicationStates::Running;
    delete AddDownload("b", 1000, 13);
    // The state is global, so it is put back before anything else can depend on it.
    ApplicationState = saved;
    EXPECT_EQ(forgotten, std::vector<std::string>{"000013"});
}

TEST_F(UserActions, FreeingASourceMarksItAndFreesItsConnection) {
    TDownload* d = AddDownload("a", 1000);
    TDownload_Node* node = AddSource(*d, AddressOf(1));
    node->ConnectionKind = ConnectionBlock;
    // No real connection is needed. The node's own address merely serves as a recognisable
    // non-null pointer, which the hook compares and must never dereference.
    auto* connection = reinterpret_cast<tConnectionDownload*>(node);
    node->Connection = connection;
    std::vector<std::pair<tConnectionDownload*, int>> freed; // with the kind seen then
    DownloadHook.freeConnection = [&](tConnectionDownload* c) {
        // Reads the node inside the hook, so the node must still be alive at that moment and must
        // already carry the destroying mark. Freeing the connection after the node, or marking it
        // later, would break this.
        freed.emplace_back(c, node->ConnectionKind);
    };
    delete d;
    EXPECT_EQ(freed, (std::vector<std::pair<tConnectionDownload*, int>>{
                         {connection, ConnectionDestroying}}));
}

class Presentation : public UserActions {};

// The speed column doubles as a status text: it is empty for an active download without traffic
// and names the state otherwise. Progress keeps its percentage while cancelling but gives way to a
// word when finishing or completed. The node count is 2 of 3 because the bad node is left out.
TEST_F(Presentation, DownloadCellsFollowTheState) {
    TDownload* d = AddDownload("Song.mp3", 1234567);
    d->Downloaded = 617284; // 50.0 %
    d->Directory = "/music/";
    d->StartTime = Clock::Encode(2026, 3, 1, 9, 5, 7);
    AddSource(*d, AddressOf(1), QualityTrusted);
    AddSource(*d, AddressOf(2), QualityBad);
    AddSource(*d, AddressOf(3), QualityUntested);

    EXPECT_EQ(d->GetCaption(), "Song.mp3 (50%)");
    EXPECT_EQ(d->GetTitle(), "Download - Song.mp3");
    const struct {
        uint8_t state;
        const char* progress;
        const char* speed;
    } cases[] = {{0, "50 %", ""},
                 {1, "50 %", "Cancelling"},
                 {2, "Finishing", "Writing file"},
                 {3, "Completed", "Completed"}};
    for (const auto& c : cases) {
        d->State = c.state;
        EXPECT_EQ(d->GetCellText(0), "Song.mp3");
        EXPECT_EQ(d->GetCellText(1), "1.2 MB");
        EXPECT_EQ(d->GetCellText(2), c.progress) << int(c.state);
        EXPECT_EQ(d->GetCellText(3), c.speed) << int(c.state);
        EXPECT_EQ(d->GetCellText(4), "2");
        EXPECT_EQ(d->GetCellText(5), "2026-03-01 09:05:07");
        int style = -1;
        EXPECT_EQ(d->GetDetailCell(1, 1, style), c.speed);
        // Button 1 is Cancel, enabled in the same two states in which CancelDownload has an
        // effect.
        EXPECT_EQ(d->IsButtonEnabled(1), c.state == 0 || c.state == 3) << int(c.state);
    }

    const struct {
        int column, row;
        const char* text;
        int style;
    } cells[] = {{0, 0, "Size", StyleBold},
                 {1, 0, "1.2 MB", 0},
                 {0, 2, "Nodes", StyleBold},
                 {1, 2, "2", 0},
                 {3, 0, "Exact size", StyleBold},
                 {4, 0, "1 234 567 bytes", 0},
                 {3, 1, "Directory", StyleBold},
                 {4, 1, "/music/", 0},
                 {3, 2, "Start", StyleBold},
                 {4, 2, "2026-03-01 09:05:07", 0},
                 {2, 1, "", 0}};
    for (const auto& c : cells) {
        // Starts at a value no cell uses, so a call that forgot to set the style would be noticed.
        int style = -1;
        EXPECT_EQ(d->GetDetailCell(c.column, c.row, style), c.text) << c.column << "," << c.row;
        EXPECT_EQ(style, c.style) << c.column << "," << c.row;
    }
}

TEST_F(Presentation, SpeedShowsOnceTheMeterHasMoreThanAnIdleTrickle) {
    TDownload* d = AddDownload("Song.mp3", 1000000);
    d->Speed->Add(75000);
    // Moves the clock on so that the bucket holding the bytes is complete. Of the 75000 bytes 8/15
    // count, which is 40000, and the expected speed is a fifth of that.
    SetNow(T0 + 6 * Clock::OneSecond);
    EXPECT_EQ(d->GetSpeed(), 8000); // the last complete bucket weighs 8 of 15
    EXPECT_EQ(d->GetCellText(3), FormatSpeed(8000));
    // A fresh meter has seen no bytes, and the cell is then blank instead of showing a zero speed.
    d->Speed = std::make_unique<tSpeedStatistics>();
    EXPECT_EQ(d->GetCellText(3), "");
}

// Records the controls of a detail panel and the buttons of a bar.
class RecordingPanel : public PanelBuilder, public ButtonBar {
public:
    std::vector<std::string> log;
    std::vector<std::pair<int, std::function<void()>>> buttons;
    // Number of the last control handed out, so the first one gets 1. Controls that are not logged
    // use up a number too, as they would otherwise shift the numbers seen in later updates.
    int next = 0;

    int AddLabel(int, int left, int top, const std::string& text, const PanelFont&) override {
        log.push_back("label " + std::to_string(left) + "," + std::to_string(top) + " " + text);
        return ++next;
    }
    int AddFramedPanel(int, int, int, int, int, uint32_t) override { return ++next; }
    int AddTextGrid(int, int, int, int, int, int, int) override { return ++next; }
    void SetGridColumnWidth(int, int, int) override {}
    void SetGridCell(int, int, int, const std::string&) override {}
    int AddLink(int, int, int, const std::string&, const std::string&) override { return ++next; }
    int AddGauge(int, int left, int top, int width, int height, int percent) override {
        log.push_back("gauge " + std::to_string(left) + "," + std::to_string(top) + " " +
                      std::to_string(width) + "x" + std::to_string(height) + " " +
                      std::to_string(percent));
        return ++next;
    }
    void SetGauge(int gauge, int percent) override {
        log.push_back("set gauge " + std::to_string(gauge) + " " + std::to_string(percent));
    }
    void SetText(int control, const std::string& text) override {
        log.push_back("set text " + std::to_string(control) + " " + text);
    }
    void OnDoubleClick(int, std::function<void()>) override {}
    void SetVisible(int, bool) override {}

    void AddLeft(const std::string& caption, int id, std::function<void()> handler,
                 int widthClass) override {
        log.push_back("left " + caption + " " + std::to_string(id) + " " +
                      std::to_string(widthClass));
        buttons.emplace_back(id, std::move(handler));
    }
    void AddRight(const std::string& caption, int id, std::function<void()> handler,
                  int widthClass) override {
        log.push_back("right " + caption + " " + std::to_string(id) + " " +
                      std::to_string(widthClass));
        buttons.emplace_back(id, std::move(handler));
    }
    // Runs all handlers with this id in the order they were added, so one press can reach several
    // owners that filled the same bar.
    void Press(int id) {
        for (auto& [buttonId, handler] : buttons)
            if (buttonId == id) handler();
    }
};

// Building creates the gauge and two labels as controls 1, 2 and 3. The update then addresses
// these same numbers and creates nothing, so the download must remember them, and building has to
// come first.
TEST_F(Presentation, DetailPanelIsBuiltOnceAndUpdatedInPlace) {
    TDownload* d = AddDownload("Song.mp3", 1000);
    d->Downloaded = 255; // 25.5 % shows as 25
    EXPECT_FALSE(d->RebuildDetailPanel);
    RecordingPanel panel;
    d->BuildDetailPanel(panel);
    d->Downloaded = 1000;
    d->UpdateDetailPanel(panel);
    EXPECT_EQ(panel.log,
              (std::vector<std::string>{"gauge 10,2 55x56 25", "label 0,74 Song.mp3",
                                        "label 70,50 25% complete", "set gauge 1 100",
                                        "set text 2 Song.mp3", "set text 3 100% complete"}));
}

// The list and the download fill the same bar, and their ids overlap: 40 is help in both, and 1 is
// Cleanup for the list but Cancel for the download. Ids are therefore unique only within one
// owner.
TEST_F(Presentation, ButtonsOfTheListAndOfADownload) {
    RecordingPanel bar;
    branches.downloads.FillButtonBar(bar);
    TDownload* d = AddDownload("Song.mp3", 1000);
    d->FillButtonBar(bar);
    EXPECT_EQ(bar.log, (std::vector<std::string>{"right ? 40 0", "left Cleanup 1 1",
                                                 "left Clear completed 2 2", "right ? 40 0",
                                                 "left Cancel 1 1"}));
    bar.Press(40);
    EXPECT_EQ(io.help, (std::vector<int>{530, 530}));
    bar.Press(1); // the list's Cleanup and the download's Cancel
    // Looks at the first entry only, because the cleanup's closing message follows the dialog in
    // the log.
    EXPECT_EQ(io.shown.front(), "dialog|Cleanup downloads");
    EXPECT_EQ(d->State, DownloadCancelling);
    EXPECT_TRUE(branches.downloads.IsButtonEnabled(1));
}

TEST_F(Presentation, ListHeadersAndDetailGrid) {
    const struct {
        const char* caption;
        int width;
        bool right;
    } headers[] = {{"File", 440, false}, {"Size", 65, true},  {"Progress", 65, true},
                   {"Speed", 73, true},  {"Nodes", 55, true}, {"Start", 110, false}};
    TDownloadLst& list = branches.downloads;
    EXPECT_EQ(list.ColumnCount, 6);
    for (int column = 0; column < 6; ++column) {
        const ColumnHeader header = list.GetColumnHeader(column);
        EXPECT_EQ(header.caption, headers[column].caption);
        EXPECT_EQ(header.width, headers[column].width);
        EXPECT_EQ(header.rightAligned, headers[column].right);
    }
    AddDownload("a", 1000);
    AddDownload("b", 1000);
    // Set by hand to 1 although two downloads are active, which shows that the cell reads the
    // stored status and does not count the list. The 2 in the row above is the number of children.
    list.StatusActiveCount = 1;
    // Bytes per second: times 3600 this is 1048576 bytes, shown as 1.0 MB/h.
    list.StatusSpeed = 1048576.0 / 3600;
    int style = -1;
    EXPECT_EQ(list.GetDetailCell(0, 0, style), "Downloads");
    EXPECT_EQ(style, StyleBold);
    EXPECT_EQ(list.GetDetailCell(1, 0, style), "2");
    EXPECT_EQ(style, 0);
    EXPECT_EQ(list.GetDetailCell(0, 1, style), "Active");
    EXPECT_EQ(list.GetDetailCell(1, 1, style), "1");
    EXPECT_EQ(list.GetDetailCell(3, 1, style), "1.0 MB/h");
    EXPECT_FALSE(list.IsDetailColLeftAligned(1));
    EXPECT_TRUE(list.IsDetailColLeftAligned(3));
    EXPECT_EQ(list.GetCaption(), "Downloads");
}

class Sorting : public DownloadTest {
protected:
    // Sort relinks the children themselves, so each call starts from the order the last one left.
    // The expected orders must therefore follow from the keys alone.
    std::vector<std::string> SortedBy(int mode) {
        branches.downloads.SortMode = mode;
        branches.downloads.Sort();
        std::vector<std::string> names;
        for (const TData* c = branches.downloads.FirstChild; c; c = c->Next)
            names.push_back(static_cast<const TDownload*>(c)->FileName);
        return names;
    }
};

// Mode n sorts by column n - 1 in descending order, and 100 more turns it to ascending. A tie on
// name is settled by progress in the same direction: mode 1 puts the "a" with 90 % before the one
// with 50 %, and mode 101 the reverse.
TEST_F(Sorting, ColumnsSortBothWaysAndTiesFallThroughTheChain) {
    // name, size, downloaded, usable nodes, started days ago
    const struct {
        const char* name;
        int32_t size, downloaded;
        int nodes;
        double age;
    } rows[] = {{"b", 1000, 500, 1, 3},
                {"a", 2000, 1000, 2, 1},
                {"c", 1000, 100, 2, 2},
                {"a", 1000, 900, 0, 4}};
    for (const auto& r : rows) {
        TDownload* d = AddDownload(r.name, r.size);
        d->Downloaded = r.downloaded;
        // Times are counted in days, so an age is subtracted directly.
        d->StartTime = T0 - r.age;
        for (int n = 0; n < r.nodes; ++n)
            AddSource(*d, AddressOf(n));
    }
    // Turns the braced list into a vector; its parentheses also keep the commas from splitting the
    // macro's arguments.
    const auto key = [&](const std::vector<std::string>& names) { return names; };
    // Names alone cannot tell the two "a" apart: progress decides (90 % against 50 %).
    EXPECT_EQ(SortedBy(1), key({"c", "b", "a", "a"}));
    // The two downloads called "a" differ in size, so the size tells which of them stands here.
    EXPECT_EQ(static_cast<TDownload*>(branches.downloads.LastChild)->FileSize, 2000);
    EXPECT_EQ(SortedBy(101), key({"a", "a", "b", "c"}));
    EXPECT_EQ(static_cast<TDownload*>(branches.downloads.FirstChild)->FileSize, 2000);
    // Size, then name, then progress.
    EXPECT_EQ(SortedBy(2), key({"a", "c", "b", "a"}));
    EXPECT_EQ(static_cast<TDownload*>(branches.downloads.FirstChild)->FileSize, 2000);
    // "b" and the larger "a" are both at 50 %. The "a" was created later and comes first, here and
    // in the ascending order below.
    EXPECT_EQ(SortedBy(3), key({"a", "a", "b", "c"}));
    // Equal progress falls to creation order, the newer first in both directions.
    EXPECT_EQ(SortedBy(103), key({"c", "a", "b", "a"}));
    EXPECT_EQ(static_cast<TDownload*>(branches.downloads.FirstChild->Next)->FileSize, 2000);
    // Usable nodes, then name.
    EXPECT_EQ(SortedBy(5), key({"c", "a", "b", "a"}));
    // Age: the oldest first when descending.
    EXPECT_EQ(SortedBy(6), key({"a", "b", "c", "a"}));
    EXPECT_EQ(SortedBy(106), key({"a", "c", "b", "a"}));
    EXPECT_EQ(static_cast<TDownload*>(branches.downloads.FirstChild)->FileSize, 2000);
}

// A lower attempt score always comes first: the untested node with 0 leads although untested is
// the last quality, and the one with 2 ends the walk. Among the four nodes with score 1 the bad
// one comes first, then the two trusted ones, older before newer, then the untested one.
TEST_F(Sorting, SourcesAreWalkedByLowestScoreThenBadTrustedUntestedThenOldest) {
    TDownload* d = AddDownload("a", 1000);
    const struct {
        int score;
        uint8_t quality;
    } nodes[] = {{2, QualityUntested}, {1, QualityUntested}, {1, QualityTrusted},
                 {1, QualityBad},      {1, QualityTrusted},  {0, QualityUntested}};
    // Addresses are numbered by row, so the walked addresses name the rows of the table.
    for (size_t i = 0; i < std::size(nodes); ++i)
        AddSource(*d, AddressOf(int(i)), nodes[i].quality)->AttemptScore = nodes[i].score;
    auto cursor = d->GetInterface();
    cursor->SetSortMode(1);
    std::vector<std::string> walked;
    // The limit of 10 ends the loop even if the cursor never ran out; the comparison below would
    // then fail instead of the test hanging.
    for (TData* n = cursor->First(); n && walked.size() < 10; n = cursor->Next())
        walked.push_back(static_cast<TDownload_Node*>(n)->Address);
    EXPECT_EQ(walked, (std::vector<std::string>{AddressOf(5), AddressOf(3), AddressOf(2),
                                                AddressOf(4), AddressOf(1), AddressOf(0)}));
}

} // namespace
