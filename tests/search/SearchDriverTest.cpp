// The search driver: the editor and its checks, refreshing an edited search, the sweep, the
// recent-file scan, and the queries with their pause per peer.
#include "SearchFixture.h"

#include "core/SysPriorityProcess.h"
#include "gnutella/FakeConnection.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "search/FrameEditSearch.h"
#include "search/ScanRecentFiles.h"
#include "search/SearchLst.h"
#include "sharing/RecentFileLst.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives tDPTSearch by hand against a search list, a recent-file list and fake peers. Forms go
// through the editor's checks or straight into AddSearch and ModifySearch; a new search gets a
// scan that offers earlier files step by step, an edited one has its old sources offered again.
// Sweeps, scan steps and query runs happen when a test calls them, with the clock set in between.
// The query tests parse the bytes each fake peer received back into texts, and share the global
// PresentConnections, which their fixture creates and removes.
struct EditorCase {
    const char* what;
    std::string from, until;
    std::string row2;
    bool accepted;
    // Compared for accepted forms too, so a form that passes must leave the focus empty.
    std::string focused{};
    std::string title{};
};

// A blank maximum sets no upper bound, which is why " 7 " with blanks passes although blank reads
// as 0. With a real maximum the minimum must be strictly smaller, so 5 and 5 is refused. The
// keyword limit is inclusive: 975 characters pass, 976 do not.
const std::vector<EditorCase> EditorCases = {
    {"empty sizes are 0", "", "", "", true},
    {"minimum 0 and maximum 5", "0", "5", "", true},
    {"blanks around a number", " 7 ", "  ", "", true},
    {"a text as minimum", "abc", "5", "", false, "EdSizeFrom",
     "Minimum size must be a numeric value"},
    {"a text as maximum", "5", "5x", "", false, "EdSizeUntil",
     "Maximum size must be a numeric value"},
    {"a negative size reads as no number", "-5", "", "", false, "EdSizeFrom",
     "Minimum size must be a numeric value"},
    {"equal bounds", "5", "5", "", false, "EdSizeFrom",
     "Minimum size must be smaller than maximum size"},
    {"a keyword row of 975 characters", "", "", std::string(975, 'k'), true},
    {"a keyword row of 976 characters", "", "", std::string(976, 'k'), false, "EdKeyWords2",
     "Search words cannot be longer than 975 characters"},
};

TEST_F(SearchTest, EditorChecksRefuseIllegalValues) {
    for (const EditorCase& c : EditorCases) {
        SCOPED_TRACE(c.what);
        // Messages pile up across cases; without clearing, an earlier refusal would show up in the
        // next case.
        io.shown.clear();
        TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
        frame.EdSizeFrom = c.from;
        frame.EdSizeUntil = c.until;
        frame.EdKeyWords2 = c.row2;
        EXPECT_EQ(frame.Accept(), c.accepted);
        EXPECT_EQ(frame.focused, c.focused);
        // A refusal shows exactly one message, so checking has to stop at the first illegal value.
        if (c.accepted)
            EXPECT_TRUE(io.shown.empty());
        else
            EXPECT_EQ(io.shown, (std::vector<std::string>{"error|Illegal value|" + c.title}));
    }
}

TEST_F(SearchTest, EditorFillsFromTheListsAndTheChosenType) {
    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    EXPECT_EQ(frame.Caption(), "Add a new search");
    EXPECT_EQ(frame.cbFileTypeItems, (std::vector<std::string>{"All", "Audio", "Video"}));
    EXPECT_EQ(frame.cbFileType, 0);
    EXPECT_EQ(frame.cbSizeClass, 2);
    EXPECT_TRUE(frame.cbHideHave && frame.cbHideDownloads && frame.cbHideRecent);

    // Setting the index alone changes nothing else; the handler has to be called, as the control
    // would do it.
    frame.cbFileType = 2;
    frame.cbFileTypeChange();
    EXPECT_EQ(frame.EdSizeFrom, "1");
    EXPECT_EQ(frame.EdSizeUntil, "20");
    EXPECT_EQ(frame.cbSizeClass, 1);
    // The bounds of the type chosen before must not linger: blank sizes and size class 2 are the
    // same values a new form starts with.
    frame.cbFileType = 1; // a type without sizes
    frame.cbFileTypeChange();
    EXPECT_EQ(frame.EdSizeFrom, "");
    EXPECT_EQ(frame.EdSizeUntil, "");
    EXPECT_EQ(frame.cbSizeClass, 2);
}

TEST_F(SearchTest, AddModifyAndCopyApplyTheForm) {
    tDPTSearch driver;
    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    frame.EdKeyWords1 = "Free Music";
    frame.EdIgnore2 = "Live";
    frame.EdSizeFrom = " 2 ";
    frame.cbSizeClass = 1;
    frame.cbHideRecent = false;
    frame.cbSaveDir = "/music";
    // Applying the form trims and converts the sizes and stores lower-case copies of the words, so
    // " 2 " becomes 2 and "Free Music" is also kept as "free music".
    TSearch* added = driver.AddSearch(frame);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->KeyWordsLower1, "free music");
    EXPECT_EQ(added->IgnoreLower2, "live");
    EXPECT_EQ(added->SizeFrom, 2);
    EXPECT_EQ(added->SizeClass, 1);
    EXPECT_FALSE(added->HideRecent);
    EXPECT_EQ(added->SaveDir, "/music");
    ASSERT_NE(added->RecentFileScan, nullptr) << "a new search scans the recent files";

    // The way back uses the words as typed, not their lower-case copies, and writes the size as
    // plain "2".
    const TFrameEditSearch copy = TFrameEditSearch::ForSearch(*added, "Copy a search");
    EXPECT_EQ(copy.EdSizeFrom, "2");
    EXPECT_EQ(copy.EdIgnore2, "Live");
    EXPECT_FALSE(copy.cbHideRecent);
    while (Branches.searches->ChildCount < TSearchLst::MaxSearches)
        AddSearch("more");
    driver.AddSearchDialog();
    EXPECT_EQ(Branches.searches->ChildCount, 16) << "no dialog at 16 searches";
    driver.CopySearchDialog(*added);
    EXPECT_EQ(Branches.searches->ChildCount, 17) << "copy does not check the limit";
    EXPECT_EQ(static_cast<TSearch*>(Branches.searches->LastChild)->KeyWords1, "Free Music");
}

TEST_F(SearchTest, ModifyingASearchDropsTheResultsItNowHidesAtOnce) {
    tDPTSearch driver;
    TSearch& edited = AddSearch("song");
    TSearch& untouched = AddSearch("song");
    // With the filter off in both searches, the results stay even after the matching download is
    // added.
    edited.HideDownloading = untouched.HideDownloading = false;
    Offer("song one.mp3", 5 * MB);
    Offer("song two.mp3", 6 * MB);
    // Differs from the offered "song one.mp3" in case only and has the same size, so it counts as
    // the same file.
    AddDownload("Song One.mp3", 5 * MB);

    TFrameEditSearch frame = TFrameEditSearch::ForSearch(edited, "Modify a search");
    frame.cbHideDownloads = true;
    driver.ModifySearch(edited, frame);
    EXPECT_EQ(Names(edited), (std::vector<std::string>{"song two.mp3"}));
    EXPECT_EQ(untouched.ChildCount, 2) << "until the sweep reaches it";

    // Set directly and not through ModifySearch, so nothing refreshes this search until a sweep
    // gets to it.
    untouched.HideDownloading = true;
    SetNow(Start + 2 * Clock::OneMinute);
    // One call handles one search: the first takes the edited one at position 0, the second the
    // untouched one at 1, the third starts over at 0.
    driver.SweepResults(); // the first search
    EXPECT_EQ(untouched.ChildCount, 2);
    driver.SweepResults();
    EXPECT_EQ(Names(untouched), (std::vector<std::string>{"song two.mp3"}));
    EXPECT_EQ(driver.StatusCursor, 1);
    driver.SweepResults();
    EXPECT_EQ(driver.StatusCursor, 0) << "wraps to the first search";
    EXPECT_EQ(driver.TotalResults(), 2);
    EXPECT_EQ(driver.SearchCount(), 2);
}

TEST_F(SearchTest, RefreshOffersEveryOldSourceThroughTheNewFilters) {
    tDPTSearch driver;
    TSearch& search = AddSearch();
    // The first two offers differ in case only and have equal sizes, so they form one result with
    // two sources.
    Offer("Live Song.mp3", 5 * MB, {}, Address(1), 1);
    Offer("live song.MP3", 5 * MB, {}, Address(2), 2);
    Offer("other.mp3", 5 * MB, {}, Address(3), 3);
    TFrameEditSearch frame = TFrameEditSearch::ForSearch(search, "Modify a search");
    frame.EdKeyWords1 = "live";
    driver.ModifySearch(search, frame);
    EXPECT_EQ(Names(search), (std::vector<std::string>{"Live Song.mp3"}));
    // Both sources must return: a refresh that offered each result just once would leave one.
    EXPECT_EQ(Result(search).ChildCount, 2);
    // Every source is offered with its own spelling and index, not with those of the result it
    // belongs to.
    const auto& second = *static_cast<const TSearchResult_Node*>(Result(search).LastChild);
    EXPECT_EQ(second.NodeFileName, "live song.MP3");
    EXPECT_EQ(second.FileIndex, 2);
}

TEST_F(SearchTest, ANewSearchIsFilledFromEarlierAnnouncements) {
    tDPTSearch driver;
    tRecentFileLst& recent = *Branches.recentFiles;
    // Sizes differ by one byte from file to file, so no two entries merge into one result.
    for (int i = 0; i < 250; ++i)
        recent.AddRecentFile(
            i % 2 == 1, "jazz " + std::to_string(i) + ".mp3", "", 0, ParseAddress("30.0.0.1", 6346),
            ParseAddress("40.0.0." + std::to_string(i % 200 + 1), 6350), 0, i, MB + i);
    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    frame.EdKeyWords1 = "jazz";
    frame.EdIgnore1 = "7";
    TSearch& search = *driver.AddSearch(frame);
    // Kept apart, because the search clears its own pointer when the scan ends while Finished is
    // still read through this one.
    tPPScanRecentFiles* scan = search.RecentFileScan;
    ASSERT_NE(scan, nullptr);

    // A step works from the newest entry backwards. A full one covers 249 down to 150; 19 of these
    // names hold a "7", which leaves 81 results.
    scan->Step();
    EXPECT_EQ(Result(search).FileName, "jazz 249.mp3") << "the newest first";
    const int afterOne = search.ChildCount;
    EXPECT_GT(afterOne, 50);
    EXPECT_LT(afterOne, 100) << "at most 100 entries a step";
    // The entry at the cursor goes; the scan goes on with the one before it.
    TData* atCursor = recent.FirstChild;
    // The recent list runs from oldest to newest, so 149 moves from jazz 0 reach jazz 149, the
    // entry the scan would take next.
    for (int i = 0; i < 149; ++i)
        atCursor = atCursor->Next;
    ASSERT_EQ(static_cast<tRecentFile*>(atCursor)->FileName, "jazz 149.mp3");
    delete atCursor;
    // The 149 entries left need two steps of 100; the bound keeps a scan that does not finish from
    // hanging the test.
    for (int i = 0; i < 5 && !scan->Finished; ++i)
        scan->Step();
    EXPECT_TRUE(scan->Finished);
    EXPECT_EQ(search.RecentFileScan, nullptr);
    // Without the 43 names holding a "7" and the entry that went.
    EXPECT_EQ(search.ChildCount, 250 - 43 - 1);
    const TSearchResult& oldest = *static_cast<const TSearchResult*>(search.LastChild);
    EXPECT_EQ(oldest.FileName, "jazz 0.mp3");
    const auto& node = *static_cast<const TSearchResult_Node*>(oldest.FirstChild);
    // Of the two addresses passed in, the second one becomes the source's address, stored in
    // padded form.
    EXPECT_EQ(node.Address, PadAddress("40.0.0.1"));
    EXPECT_EQ(node.Port, 6350);
    EXPECT_FALSE(node.Announced);
    // Takes finished processes off the list; the scan pointer is not used after this.
    PriorityProcesses().CleanUp();

    // A search that stops ends its scan without another offer.
    recent.AddRecentFile(false, "jazz new.mp3", "", 0, {}, ParseAddress("40.0.1.1", 6346), 0, 1,
                         MB);
    TFrameEditSearch second = TFrameEditSearch::ForNewSearch();
    second.EdKeyWords1 = "new";
    TSearch* stopped = driver.AddSearch(second);
    // Fetched before the stop, so the end of the scan can be checked without a single Step having
    // run.
    tPPScanRecentFiles* pending = stopped->RecentFileScan;
    stopped->StopSearch();
    EXPECT_TRUE(pending->Finished);
    PriorityProcesses().CleanUp();
    EXPECT_TRUE(PriorityProcesses().Actions().empty());
}

// Query texts sent to one fake peer, in order.
std::vector<std::string> QueryTexts(const FakeConnection& peer) {
    std::vector<std::string> texts;
    for (const FakeConnection::Sent& sent : peer.sent) {
        // Other message types are skipped, and a query that does not parse is left out, so it
        // shows up as a missing text in the comparison.
        const auto header = ParseGnuHeader(sent.bytes);
        if (!header || header->payloadType != GnuQuery) continue;
        if (const auto query =
                ParseQueryPayload(std::string_view(sent.bytes).substr(GnuHeaderSize)))
            texts.emplace_back(query->text);
    }
    return texts;
}

class SearchQueries : public SearchTest {
protected:
    SearchQueries() { PresentConnections = new tPresentConnections; }
    ~SearchQueries() override {
        // As a member, peers would be destroyed after this body, when PresentConnections is
        // already gone; they have to go first.
        peers.clear();
        delete PresentConnections;
        PresentConnections = nullptr;
    }
    // Each peer has its own allocation, so the returned reference stays valid while more peers are
    // added.
    FakeConnection& Peer(std::string_view dotted,
                         ConnectionState state = ConnectionState::Connected) {
        peers.push_back(std::make_unique<FakeConnection>(dotted, state));
        return *peers.back();
    }
    void At(double seconds) { SetNow(Start + seconds * Clock::OneSecond); }

    tDPTSearch driver;
    std::vector<std::unique_ptr<FakeConnection>> peers;
};

TEST_F(SearchQueries, EachRowGoesToAPeerOncePerHalfHour) {
    FakeConnection& first = Peer("10.0.0.2");
    FakeConnection& dialling = Peer("10.0.0.3", ConnectionState::HandshakeSent);
    // The second row is empty and must not be sent as an empty query.
    TSearch& search = AddSearch("Free Music", "", "jazz");

    At(8);
    driver.SendQueries();
    EXPECT_TRUE(QueryTexts(first).empty()) << "nothing in a new search's first 8 seconds";
    At(9);
    driver.SendQueries();
    EXPECT_EQ(QueryTexts(first), (std::vector<std::string>{"Free Music", "jazz"}));
    EXPECT_TRUE(QueryTexts(dialling).empty());

    FakeConnection& joined = Peer("10.0.0.4");
    At(18);
    driver.SendQueries();
    EXPECT_EQ(QueryTexts(first).size(), 2u) << "no repeat within 30 minutes";
    EXPECT_EQ(QueryTexts(joined), (std::vector<std::string>{"Free Music", "jazz"}))
        << "a new peer gets the rows at the next run";

    // The pause is kept per peer and text, so at 27 seconds just "blues" is due and the other rows
    // stay silent.
    search.SetKeyWords("Free Music", "blues", "jazz");
    At(27);
    driver.SendQueries();
    EXPECT_EQ(QueryTexts(first), (std::vector<std::string>{"Free Music", "jazz", "blues"}))
        << "a new row is a new text";

    // Second 1810. The first peer got its two rows at 9, due again at 1809; its "blues" from 27
    // waits until 1827, and the joined peer's rows from 18 until 1818.
    At(10 + 30 * 60);
    driver.SendQueries();
    EXPECT_EQ(QueryTexts(first),
              (std::vector<std::string>{"Free Music", "jazz", "blues", "Free Music", "jazz"}))
        << "again once its half hour has passed, row by row";
    EXPECT_EQ(QueryTexts(joined).size(), 3u) << "its half hour has not passed";
    // Five queries went out but with three different texts: a repeat must renew its record instead
    // of adding one.
    EXPECT_LE(first.QueryTextsSent.size(), 3u);
}

TEST_F(SearchQueries, ARoundIsOneDescriptorForEveryPeer) {
    std::vector<FakeConnection*> round{&Peer("10.0.0.2"), &Peer("10.0.0.3"), &Peer("10.0.0.4")};
    AddSearch("Free Music");
    At(9);
    driver.SendQueries();
    FakeConnection& joined = Peer("10.0.0.5");
    At(18);
    driver.SendQueries(); // only the new peer is due
    // The first 16 bytes of a Gnutella header are the descriptor id. The empty case is handled
    // because a failed EXPECT does not stop the lambda, and front() needs an element.
    const auto idOf = [](const FakeConnection& peer) {
        EXPECT_EQ(peer.sent.size(), 1u);
        return peer.sent.empty() ? std::string() : peer.sent.front().bytes.substr(0, 16);
    };
    // The same id everywhere: peers that are connected to each other drop the copies.
    for (const FakeConnection* peer : round)
        EXPECT_EQ(idOf(*peer), idOf(*round.front()));
    EXPECT_NE(idOf(joined), idOf(*round.front())) << "a later round is a new query";
}

TEST_F(SearchQueries, NothingIsSentWithoutSearchesRowsOrARunningProgram) {
    FakeConnection& peer = Peer("10.0.0.2");
    At(60);
    driver.SendQueries();
    driver.SweepResults();
    // -1 means there is no search to stand on.
    EXPECT_EQ(driver.StatusCursor, -1);
    TSearch& empty = AddSearch();
    // A whole day back, as times count in days, so the silence that follows comes from the missing
    // rows and not from a pause.
    empty.LastQueryTime = Start - 1;
    driver.SendQueries();
    EXPECT_TRUE(peer.sent.empty()) << "a search without rows sends nothing";
    Offer("anything.mp3", 100);
    EXPECT_EQ(empty.ChildCount, 1) << "yet offers reach it";

    // Now there is a row to send, which leaves the closing state as the one thing that holds the
    // query back.
    empty.SetKeyWords("jazz", "", "");
    ApplicationState = ApplicationStates::Closing;
    driver.SendQueries();
    EXPECT_TRUE(peer.sent.empty());
}

} // namespace
