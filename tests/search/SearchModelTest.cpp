// The search model: the filters and the merge of offered files, the filter status, the
// records, the sort chains, the operations on results and searches, and what they show.
#include "SearchFixture.h"
#include "downloads/RecentDownloadLst.h"

#include "core/DPT_Background.h"
#include "core/TextFile.h"
#include "downloads/DownloadNode.h"
#include "search/ExcludeFileLst.h"
#include "search/ResultDownload.h"
#include "search/SearchHooks.h"
#include "search/SearchLst.h"

#include <gtest/gtest.h>
#include <optional>

#include <array>
#include <string>
#include <vector>

namespace {

// The fixture's MB is a protected member, out of reach of the structs and tables at namespace
// scope.
constexpr int32_t MB = 1048576;
// Has to stand above FilterCases, which copies it while being initialised; within one source file
// that happens in order of definition.
const std::string HashA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// The defaults describe a search without words, type or bounds that hides all known files, so a
// case names only what differs. Designated initialisers must follow the order of these members.
struct Filter {
    std::array<std::string, 3> contains{};
    std::array<std::string, 4> ignores{};
    // 0 accepts every type. With type 1, holding MP3 and wav, the table expects song.p3 to pass
    // but song.mp and a bare dot to fail, so the end of a listed extension is enough and its
    // beginning is not.
    uint8_t type = 0;
    // Counted in units of sizeClass. 2048 in MB is 2147483648, one more than the largest int32_t,
    // so the comparison needs more than 32 bits; a wrapped product would turn negative and let
    // every file in.
    int32_t from = 0;
    // 0 means no upper bound, not an empty range: a case with from = 1 and until = 0 still accepts
    // a file of exactly 1 MB.
    int32_t until = 0;
    // 0 counts in bytes, 1 in KB and 2 in MB. Until 2 in KB therefore accepts 2048 bytes and
    // refuses 2049.
    uint8_t sizeClass = 0;
    // While a flag is on, a matching known file is refused when it is offered. With the flag off
    // it gets in, carrying the matching status and the spelling of the name the program already
    // knew.
    bool hideHave = true;
    bool hideDownloading = true;
    bool hideRecent = true;
};

// What the program knows of "Song.MP3" (5 MB) before the offers arrive.
enum class Before {
    Nothing,
    InLibrary,
    InLibraryByHash,
    Downloading,
    RecentlyDownloaded,
    Excluded,
    ExcludedByHash
};

struct Announced {
    // The longest accepted name has 255 characters: 251 letters plus ".mp3" fit, 252 letters plus
    // ".mp3" do not.
    std::string name;
    int32_t size = 5 * MB;
    std::string hash{};
    // Turned into an address by Address, so two offers with the same number come from the same
    // source.
    int node = 1;
};

// The name is compared exactly, letter case included, which shows whose spelling a merged result
// kept. Nodes counts the distinct sources, not the offers.
struct Expected {
    std::string name;
    int nodes = 1;
};

struct FilterCase {
    const char* what;
    Filter filter;
    Before before;
    std::vector<Announced> offers;
    // Counts all results of the search, while present may list just some of them. If present is
    // empty, the status is not checked either.
    int results;
    std::vector<Expected> present{};
    uint8_t status = StatusNone; // of the first present result
};

// Used to reach the limit on sources: a result holding 250 nodes still takes the 251st, and
// holding 251 it refuses the 252nd. That is one more than the 250 results a search can hold.
std::vector<Announced> FromNodes(const std::string& name, int nodes) {
    std::vector<Announced> offers;
    for (int n = 1; n <= nodes; ++n)
        offers.push_back({name, 5 * MB, {}, n});
    return offers;
}

// 250 distinct files, one more, and a known one from a second node.
std::vector<Announced> FullSearch() {
    std::vector<Announced> offers;
    // Name and size both vary with i, so no two of these merge and the search is exactly full
    // after the loop.
    for (int i = 0; i < 250; ++i)
        offers.push_back({"filler " + std::to_string(i) + ".bin", 1000 + i});
    offers.push_back({"new.mp3"});
    // Size 1003 repeats what the loop gave number 3 (1000 + 3). With another size this would be a
    // new file and be dropped like the one before it.
    offers.push_back({"filler 3.bin", 1003, {}, 2});
    return offers;
}

// Each row runs against a search of its own with nothing left from the row before, so rows can be
// added or moved freely. A row holds the description, the filter, what is known beforehand, the
// offers in order of arrival, the number of results, and optionally the results to look up with
// the status of the first. Order matters within the offers: the first one names a merged result,
// and a later one may supply its hash.
const std::vector<FilterCase> FilterCases = {
    {"an empty first row accepts every file, whatever rows 2 and 3 hold",
     {.contains = {"", "jazz", "blues"}},
     Before::Nothing,
     {{"song.mp3"}},
     1},
    {"the words of a row occur in any order and letter case",
     {.contains = {"mp3 live"}},
     Before::Nothing,
     {{"Live Concert.MP3"}},
     1,
     {{"Live Concert.MP3"}}},
    {"every word of the row must occur",
     {.contains = {"mp3 live"}},
     Before::Nothing,
     {{"Concert.mp3"}},
     0},
    {"any of the three rows may match",
     {.contains = {"jazz", "", "live"}},
     Before::Nothing,
     {{"live.mp3"}, {"rock.mp3"}},
     1},
    {"empty words count as found",
     {.contains = {" live  mp3 "}},
     Before::Nothing,
     {{"live.mp3"}},
     1},
    {"an ignore row is one whole text, not words",
     {.ignores = {"live mp3"}},
     Before::Nothing,
     {{"live.mp3"}},
     1},
    {"each ignore row keeps out names holding it in any letter case",
     {.ignores = {"", "", "", "LIVE"}},
     Before::Nothing,
     {{"Live.mp3"}, {"song.mp3"}},
     1,
     {{"song.mp3"}}},
    {"a file type matches its extension inside the type's list",
     {.type = 1},
     Before::Nothing,
     {{"song.mp3"}, {"song"}, {"song.p3"}, {"SONG.WAV"}, {"song."}, {"song.mp"}, {"clip.avi"}},
     3,
     {{"song.mp3"}, {"song.p3"}, {"SONG.WAV"}}},
    {"without bounds every size passes",
     {},
     Before::Nothing,
     {{"tiny.mp3", 1}, {"huge.mp3", 2147483647}},
     2},
    {"a lower bound counts in MB",
     {.from = 1, .sizeClass = 2},
     Before::Nothing,
     {{"short.mp3", MB - 1}, {"long.mp3", MB}},
     1,
     {{"long.mp3"}}},
    {"an upper bound counts in KB",
     {.until = 2, .sizeClass = 1},
     Before::Nothing,
     {{"fits.mp3", 2048}, {"over.mp3", 2049}},
     1,
     {{"fits.mp3"}}},
    {"bounds in bytes include their ends",
     {.from = 100, .until = 200},
     Before::Nothing,
     {{"a.mp3", 99}, {"b.mp3", 100}, {"c.mp3", 200}, {"d.mp3", 201}},
     2,
     {{"b.mp3"}, {"c.mp3"}}},
    {"a lower bound beyond the 32-bit sizes lets nothing in",
     {.from = 2048, .sizeClass = 2},
     Before::Nothing,
     {{"huge.mp3", 2147483647}},
     0},
    {"names must be shorter than 256 characters",
     {},
     Before::Nothing,
     {{std::string(251, 'a') + ".mp3"}, {std::string(252, 'b') + ".mp3"}},
     1,
     {{std::string(251, 'a') + ".mp3"}}},
    {"names differing in letter case are one file with two nodes",
     {},
     Before::Nothing,
     {{"Song.mp3", 5 * MB, {}, 1}, {"SONG.MP3", 5 * MB, {}, 2}},
     1,
     {{"Song.mp3", 2}}},
    {"the same name at another size is another file",
     {},
     Before::Nothing,
     {{"song.mp3", 5 * MB}, {"song.mp3", 6 * MB, {}, 2}},
     2},
    {"the same hash joins other names, named by the first",
     {},
     Before::Nothing,
     {{"a.mp3", 5 * MB, HashA, 1}, {"b.mp3", 5 * MB, HashA, 2}},
     1,
     {{"a.mp3", 2}}},
    {"the same hash at another size is another file",
     {},
     Before::Nothing,
     {{"a.mp3", 5 * MB, HashA, 1}, {"b.mp3", 6 * MB, HashA, 2}},
     2},
    {"a result without hash takes the first one announced",
     {},
     Before::Nothing,
     {{"a.mp3", 5 * MB, {}, 1}, {"a.mp3", 5 * MB, HashA, 2}, {"c.mp3", 5 * MB, HashA, 3}},
     1,
     {{"a.mp3", 3}}},
    {"one node is one source however often it offers",
     {},
     Before::Nothing,
     {{"a.mp3"}, {"A.mp3"}},
     1,
     {{"a.mp3", 1}}},
    {"a result takes sources while it holds 250 or fewer",
     {},
     Before::Nothing,
     FromNodes("song.mp3", 252),
     1,
     {{"song.mp3", 251}}},
    {"the 251st new file is dropped while a known one still merges",
     {},
     Before::Nothing,
     FullSearch(),
     250,
     {{"filler 3.bin", 2}}},
    {"a file in the library is hidden", {}, Before::InLibrary, {{"song.mp3"}}, 0},
    {"with HideHave off it shows under the library's name",
     {.hideHave = false},
     Before::InLibrary,
     {{"song.mp3"}},
     1,
     {{"Song.MP3"}},
     StatusInLibrary},
    {"the library knows a file by its hash as well",
     {},
     Before::InLibraryByHash,
     {{"other name.mp3", 5 * MB, HashA}},
     0},
    {"a file being downloaded is hidden", {}, Before::Downloading, {{"song.mp3"}}, 0},
    {"with HideDownloading off it shows as downloading",
     {.hideDownloading = false},
     Before::Downloading,
     {{"song.mp3"}},
     1,
     {{"Song.MP3"}},
     StatusDownloading},
    {"a file downloaded lately is hidden", {}, Before::RecentlyDownloaded, {{"song.mp3"}}, 0},
    {"with HideRecent off it shows as downloaded lately",
     {.hideRecent = false},
     Before::RecentlyDownloaded,
     {{"song.mp3"}},
     1,
     {{"Song.MP3"}},
     StatusRecentDownloaded},
    {"an excluded file reaches no search",
     {},
     Before::Excluded,
     {{"song.mp3"}, {"song.mp3", 6 * MB}},
     1,
     {{"song.mp3"}}},
    {"an excluded hash keeps out other names of that size only",
     {},
     Before::ExcludedByHash,
     {{"renamed.mp3", 5 * MB, HashA}, {"renamed.mp3", 6 * MB, HashA}},
     1,
     {{"renamed.mp3"}}},
};

// Frees what earlier cases left: searches, library files, downloads, excluded files.
void ForgetEverything() {
    Branches.searches->DropAllSearches();
    // Deleting a node unlinks it from its parent, so FirstChild moves on by itself and becomes
    // null when the branch is empty. The loop would not end without that.
    while (TData* file = Branches.library->FirstChild)
        delete file;
    while (TData* download = Branches.downloads->FirstChild)
        delete download;
    while (TData* recent = Branches.recentDownloads->FirstChild)
        delete recent;
    Branches.excludedFiles->RemoveAll();
}

// Compares letter case as well and returns null when no result has the name. If two results share
// a name at different sizes, the first in list order is returned.
const TSearchResult* Named(const TSearch& search, const std::string& name) {
    for (const TData* c = search.FirstChild; c; c = c->Next)
        if (static_cast<const TSearchResult*>(c)->FileName == name)
            return static_cast<const TSearchResult*>(c);
    return nullptr;
}

TEST_F(SearchTest, OffersPassTheFiltersAndMergeIntoOneResultPerFile) {
    for (const FilterCase& c : FilterCases) {
        SCOPED_TRACE(c.what);
        // All rows run inside one test, so the fixture is built once; without this, files known to
        // one row would hide the offers of the next.
        ForgetEverything();
        const Filter& f = c.filter;
        // The word and ignore rows go through their setters, which also keep the lower-case copies
        // used for matching. The other filter fields are plain values and can be set directly, as
        // long as this happens before the first offer.
        TSearch& search = AddSearch(f.contains[0], f.contains[1], f.contains[2]);
        search.SetIgnore(f.ignores[0], f.ignores[1], f.ignores[2], f.ignores[3]);
        search.FileType = f.type;
        search.SizeFrom = f.from;
        search.SizeUntil = f.until;
        search.SizeClass = f.sizeClass;
        search.HideHave = f.hideHave;
        search.HideDownloading = f.hideDownloading;
        search.HideRecent = f.hideRecent;
        // What is known is put in place before the offers, because the hide flags and exclusions
        // act when a file arrives. It is spelled differently from the offers, so these rows also
        // test that letter case is ignored.
        switch (c.before) {
        case Before::InLibrary:
            AddLibraryFile("/share/Song.MP3", 5 * MB);
            break;
        case Before::InLibraryByHash:
            AddLibraryFile("/share/Song.MP3", 5 * MB, HashA);
            break;
        case Before::Downloading:
            AddDownload("Song.MP3", 5 * MB);
            break;
        case Before::RecentlyDownloaded:
            // Recorded at the fixture's current time, so the download counts as recent.
            Branches.recentDownloads->AddRecentDownload("Song.MP3", 5 * MB, "", 0, Start);
            break;
        case Before::Excluded:
            // Without a hash the entry works by name and size, which is why the same name at 6 MB
            // still gets in.
            Branches.excludedFiles->AddExcluded("SONG.mp3", 5 * MB, "");
            break;
        case Before::ExcludedByHash:
            Branches.excludedFiles->AddExcluded("Song.MP3", 5 * MB, HashA);
            break;
        case Before::Nothing:
            break;
        }

        for (const Announced& a : c.offers)
            Offer(a.name, a.size, a.hash, Address(a.node));

        EXPECT_EQ(search.ChildCount, c.results);
        for (const Expected& e : c.present) {
            const TSearchResult* result = Named(search, e.name);
            // A failed ASSERT leaves the whole test, so the remaining rows are not run; the EXPECT
            // checks go on to the next row.
            ASSERT_NE(result, nullptr) << e.name;
            EXPECT_EQ(result->ChildCount, e.nodes) << e.name;
        }
        if (!c.present.empty()) {
            // GetFilterStatus is not const, since it may renew the status it keeps. The pointer
            // cannot be null here, as the loop above has already asserted it for every present
            // name.
            auto* first = const_cast<TSearchResult*>(Named(search, c.present[0].name));
            EXPECT_EQ(first->GetFilterStatus(), c.status);
        }
    }
}

// The clock moves while the search stays as it is: at 59 seconds the old answer still stands, at
// 61 it is looked up again. Both times keep clear of the exact minute, where rounding of the
// floating-point time could decide.
TEST_F(SearchTest, FilterStatusIsLookedUpAtMostOnceAMinute) {
    TSearch& search = AddSearch();
    search.HideHave = false;
    Offer("song.mp3", 5 * MB);
    TSearchResult& result = Result(search);
    EXPECT_EQ(result.GetFilterStatus(), StatusNone);

    // Added after the offer and the first query, so that only a new lookup can notice it.
    AddLibraryFile("/share/Song.MP3", 5 * MB);
    SetNow(Start + 59 * Clock::OneSecond);
    EXPECT_EQ(result.GetFilterStatus(), StatusNone);
    EXPECT_EQ(result.GetCellText(3), "");
    SetNow(Start + 61 * Clock::OneSecond);
    EXPECT_EQ(result.GetFilterStatus(), StatusInLibrary);
    // The renewed lookup also takes over the library's spelling of the name.
    EXPECT_EQ(result.FileName, "Song.MP3");
    EXPECT_EQ(result.GetCellText(3), "You have this");
    EXPECT_TRUE(result.IsAccepted());
    // IsAccepted combines the status with the current flag, so switching HideHave changes the
    // answer without a new offer or a later time.
    search.HideHave = true;
    EXPECT_FALSE(result.IsAccepted());
}

TEST_F(SearchTest, FilterStatusFollowsTheLibraryAsFilesComeGoAndAreRenamed) {
    TSearch& search = AddSearch();
    search.HideHave = false;
    Offer("song.mp3", 5 * MB);
    TSearchResult& result = Result(search);
    int minute = 0;
    const auto status = [&] {
        // Every call moves the clock another 61 seconds (61, 122, 183 and so on), so each query is
        // past the minute and looks again. The increment comes before the multiplication,
        // otherwise the first call would stay at Start.
        SetNow(Start + ++minute * 61 * Clock::OneSecond);
        return result.GetFilterStatus();
    };
    // Same name but 6 MB, so it must not be taken for the offered file. It stays behind as the
    // near miss once the 5 MB file is deleted.
    AddLibraryFile("/share/song.mp3", 6 * MB);
    AddLibraryFile("/share/Song.MP3", 5 * MB);
    EXPECT_EQ(status(), StatusInLibrary);
    EXPECT_EQ(result.FileName, "Song.MP3");
    // The 5 MB file was added last and is therefore LastChild.
    delete Branches.library->LastChild;
    EXPECT_EQ(status(), StatusNone);
    auto* other = static_cast<TSharedFile*>(Branches.library->FirstChild);
    // Now the size fits and only the name differs. The renames that follow show that the lookup
    // goes by the file's present name, not by the one it was added with.
    other->FileSize = 5 * MB;
    other->SetFullPath("/share/other.mp3");
    EXPECT_EQ(status(), StatusNone);
    other->SetFullPath("/share/SONG.mp3");
    EXPECT_EQ(status(), StatusInLibrary);
    EXPECT_EQ(result.FileName, "SONG.mp3");
}

// Writes a node as its parent would and loads it back into fresh.
void RoundTrip(TData& node, TData& fresh) {
    TextFile out;
    out.OpenWriteMemory();
    // Reading has to start from the same key as writing, so the key is kept here and set again
    // before loading.
    const std::string key = TBaseData::NewKey();
    node.SaveToFile(out);
    out.Close();
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    fresh.LoadFromFile(in);
    // Catches a field that is saved but not loaded: it would leave characters behind, and GetChar
    // would return one instead of throwing.
    EXPECT_THROW(in.GetChar(), DataFileError) << "the record was read to its end";
    in.Close();
}

TEST_F(SearchTest, SearchesAndResultsSurviveTheDataFile) {
    TSearch& search = AddSearch("Free Music", "", "jazz");
    search.SetIgnore("live", "", "demo", "");
    search.FileType = 1;
    search.HideRecent = false;
    search.SizeFrom = 3;
    search.SizeUntil = 9;
    search.SizeClass = 1;
    search.SaveDir = "/music/";
    // Differs from the 104 given to the list below, so that swapping the two sort modes would
    // show.
    search.SortMode = 102;
    Offer("free music.mp3", 5 * 1024, HashA, Address(1), 11);
    // Has no hash and another letter case, yet joins the first offer by name and size. The search
    // ends up with one result and two nodes whose address, port, index and announced flag all
    // differ.
    Branches.searches->OfferHit(true, "Free Music.MP3", "", 6348, Address(2), 12, 5 * 1024);
    Branches.searches->SortMode = 104;

    // Stands apart from Branches.searches, so everything found in it must have come from the
    // record.
    TSearchLst loaded;
    RoundTrip(*Branches.searches, loaded);
    EXPECT_EQ(loaded.SortMode, 104);
    ASSERT_EQ(loaded.ChildCount, 1);
    auto& s = *static_cast<TSearch*>(loaded.FirstChild);
    EXPECT_EQ(s.KeyWords1, "Free Music");
    EXPECT_EQ(s.KeyWordsLower1, "free music");
    EXPECT_EQ(s.KeyWords3, "jazz");
    EXPECT_EQ(s.Ignore3, "demo");
    EXPECT_EQ(s.IgnoreLower1, "live");
    EXPECT_EQ(s.FileType, 1);
    EXPECT_TRUE(s.HideHave);
    EXPECT_FALSE(s.HideRecent);
    EXPECT_EQ(s.SizeFrom, 3);
    EXPECT_EQ(s.SizeUntil, 9);
    EXPECT_EQ(s.SizeClass, 1);
    EXPECT_EQ(s.SaveDir, "/music/");
    EXPECT_EQ(s.SortMode, 102);
    ASSERT_EQ(s.ChildCount, 1);
    const TSearchResult& r = Result(s);
    EXPECT_EQ(r.FileName, "free music.mp3");
    EXPECT_EQ(r.FileSize, 5 * 1024);
    EXPECT_EQ(r.Hash, HashA);
    ASSERT_EQ(r.ChildCount, 2);
    const auto& second = *static_cast<const TSearchResult_Node*>(r.LastChild);
    EXPECT_EQ(second.Address, Address(2));
    EXPECT_EQ(second.Port, 6348);
    EXPECT_EQ(second.FileIndex, 12);
    EXPECT_TRUE(second.Announced);
    // The node keeps the name its own source announced, though the result shows the first one.
    EXPECT_EQ(second.NodeFileName, "Free Music.MP3");

    // The loaded search merges by its lower-case rows and its rebuilt index.
    loaded.OfferHit(false, "FREE MUSIC.MP3", "", 6346, Address(3), 13, 5 * 1024);
    // The offer has no hash and is in capitals, so it can join only by name and size. A count of 2
    // would mean that loading had not made the result findable again.
    EXPECT_EQ(s.ChildCount, 1);
    EXPECT_EQ(r.ChildCount, 3);
}

TEST_F(SearchTest, FilesBeforeFormatFiveCarryNeitherHashNorNodeNames) {
    TextFile out;
    out.OpenWriteMemory();
    const std::string key = TBaseData::NewKey();
    // The old record is written by hand, value by value, because SaveToFile writes the present
    // layout. Reading goes by position alone, so the order and type of each write must stay as
    // they are.
    TBaseData::WriteInteger(out, 1); // the list's SortMode
    // A nonzero tag opens a child record and carries its format; a zero tag ends a list of
    // children. The three zeros at the end close nodes, results and searches, from the inside out.
    TBaseData::WriteTag(out, 4);
    TBaseData::WriteByte(out, 0);
    for (int i = 0; i < 3; ++i)
        TBaseData::WriteBoolean(out, true);
    TBaseData::WriteInteger(out, 0);
    TBaseData::WriteInteger(out, 0);
    TBaseData::WriteByte(out, 2);
    // Three word rows, then four ignore rows. Only the original spelling is stored; the lower-case
    // copy checked below is made on loading.
    for (const char* row : {"Jazz", "", "", "", "", "", ""})
        TBaseData::WriteString(out, row);
    TBaseData::WriteString(out, "/dl/");
    TBaseData::WriteInteger(out, 3);
    TBaseData::WriteTag(out, 4);
    TBaseData::WriteString(out, "Jazz.mp3");
    TBaseData::WriteInteger(out, 4000);
    TBaseData::WriteTag(out, 4);
    TBaseData::WriteString(out, Address(5));
    TBaseData::WriteInteger(out, 6346);
    TBaseData::WriteInteger(out, 21);
    TBaseData::WriteBoolean(out, false);
    TBaseData::WriteTag(out, 0); // end of the result's nodes
    TBaseData::WriteTag(out, 0); // end of the search's results
    TBaseData::WriteTag(out, 0); // end of the searches
    out.Close();

    // Set before loading, so that the reader does not expect a hash or node name that this layout
    // lacks.
    root->DataFileVersion = 4;
    TSearchLst loaded;
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    loaded.LoadFromFile(in);
    EXPECT_THROW(in.GetChar(), DataFileError) << "the record was read to its end";
    ASSERT_EQ(loaded.ChildCount, 1);
    const auto& search = *static_cast<const TSearch*>(loaded.FirstChild);
    EXPECT_EQ(search.KeyWordsLower1, "jazz");
    ASSERT_EQ(search.ChildCount, 1);
    const TSearchResult& result = Result(search);
    EXPECT_EQ(result.Hash, "");
    // With no node name in the record, the node takes the file name of its result.
    EXPECT_EQ(static_cast<const TSearchResult_Node*>(result.FirstChild)->NodeFileName, "Jazz.mp3");
}

TEST_F(SearchTest, SortChainsFallBackKeyByKey) {
    TSearch& a = AddSearch("b");
    TSearch& b = AddSearch("a");
    TSearch& c = AddSearch("a");
    a.SizeFrom = 5;
    b.SizeFrom = 9;
    c.SizeFrom = 5;
    c.SizeUntil = 7;
    // Mode 1: type, then size class, size from, size until, creation order.
    Branches.searches->SortMode = 101;
    Branches.searches->Sort();
    EXPECT_EQ(Branches.searches->FirstChild, &a);
    EXPECT_EQ(Branches.searches->FirstChild->Next, &c);
    EXPECT_EQ(Branches.searches->LastChild, &b);
    // Mode 3 descending: KeyWords1, then rows 2 and 3, Ignore1, then mode 1.
    Branches.searches->SortMode = 3;
    Branches.searches->Sort();
    // The word "b" puts a first. The other two tie on "a" and fall back to mode 1, which is
    // reversed as well, so SizeFrom 9 comes before 5.
    EXPECT_EQ(Branches.searches->FirstChild, &a);
    EXPECT_EQ(Branches.searches->FirstChild->Next, &b);
    EXPECT_EQ(Branches.searches->LastChild, &c);

    TSearch& s = AddSearch();
    Offer("b.mp3", 100, {}, Address(1));
    Offer("a.mp3", 100, {}, Address(1));
    Offer("c.mp3", 100, {}, Address(1));
    // A second node for c.mp3, which makes it the only result with two.
    Offer("c.mp3", 100, {}, Address(2));
    Offer("z.mp3", 50, {}, Address(1));
    // Mode 2 ascending: size, then nodes, then the name.
    s.SortMode = 102;
    s.Sort();
    // z.mp3 leads with 50 bytes. The others tie at 100, where a and b have one node each and c has
    // two, and the name settles a against b.
    EXPECT_EQ(Names(s), (std::vector<std::string>{"z.mp3", "a.mp3", "b.mp3", "c.mp3"}));
    s.SortMode = 3; // nodes, descending, then names descending
    s.Sort();
    EXPECT_EQ(Names(s), (std::vector<std::string>{"c.mp3", "z.mp3", "b.mp3", "a.mp3"}));
}

TEST_F(SearchTest, SearchesShowTheirFiltersAndResults) {
    TSearch& search = AddSearch("free music", "", "jazz");
    // Offered before the type, ignore and size filters are set: the lower bound of 5 MB below
    // would refuse both files. Results already in the list stay there when a filter changes.
    Offer("free music.mp3", 3 * MB);
    Offer("free music 2.mp3", 2048);
    search.SetIgnore("", "live", "", "demo");
    search.FileType = 1;
    search.SizeFrom = 5;
    search.SizeClass = 2;
    search.HideDownloading = false;

    EXPECT_EQ(search.GetCaption(), "free music (2)");
    EXPECT_EQ(search.GetTitle(), "Search - free music");
    int style = 0;
    EXPECT_EQ(search.GetDetailCell(4, 0, style), "free music || jazz");
    // An empty first row leaves its place blank before the separator, while a later empty row is
    // left out together with its separator. That is why this text begins with " || " and the words
    // above show just one.
    EXPECT_EQ(search.GetDetailCell(4, 1, style), " || live || demo");
    // An upper bound of 0 is shown as a blank, not as a number.
    EXPECT_EQ(search.GetDetailCell(2, 1, style), "5 -  MB");
    EXPECT_EQ(search.GetDetailCell(2, 2, style), "Hide  H  R");
    EXPECT_EQ(style, 0);
    EXPECT_EQ(search.GetDetailCell(0, 0, style), "2 Results");
    EXPECT_EQ(style, StyleBold);
    search.SizeFrom = 0;
    EXPECT_EQ(search.GetCellText(1), "");
    search.HideHave = search.HideRecent = false;
    EXPECT_EQ(search.GetDetailCell(2, 2, style), "Hide  nothing");
    EXPECT_TRUE(search.IsButtonEnabled(3));
    search.ClearResults();
    EXPECT_FALSE(search.IsButtonEnabled(3)) << "no results to clear";

    // Both bounds are 0 again by now, so the 3 MB file is accepted this time.
    Offer("free music.mp3", 3 * MB);
    TSearchResult& result = Result(search);
    EXPECT_EQ(search.GetCellText(3), "1");
    // 3 * 1048576 is 3145728, shown in groups of three digits.
    EXPECT_EQ(result.GetDetailCell(4, 0, style), "3 145 728 bytes");
    EXPECT_EQ(result.GetDetailCell(4, 1, style), "--");
    EXPECT_TRUE(result.IsButtonEnabled(1));
    AddDownload("free music.mp3", 3 * MB);
    // The clock stands still in this test, so the status found earlier would remain valid. Putting
    // the check time back makes the next query look again and find the download.
    result.StatusCheckTime = Start - 1;
    EXPECT_EQ(result.GetDetailCell(4, 1, style), "Downloading");
    EXPECT_FALSE(result.IsButtonEnabled(1)) << "already downloading";

    TSearchLst& list = *Branches.searches;
    EXPECT_EQ(list.GetDetailCell(1, 1, style), "1");
    EXPECT_EQ(list.GetDetailCell(2, 0, style), "");
    EXPECT_TRUE(list.IsButtonEnabled(1));
    while (list.ChildCount < TSearchLst::MaxSearches)
        AddSearch("more");
    EXPECT_EQ(list.GetDetailCell(2, 0, style), " (Maximum)");
    EXPECT_FALSE(list.IsButtonEnabled(1)) << "Add Search stops at 16";
}

TEST_F(SearchTest, ExcludingAResultRemovesItAndKeepsTheFileOut) {
    tDPTBackground background{ProcessHandlers{}};
    TSearch& search = AddSearch();
    Offer("a.mp3", 100, HashA);
    Offer("b.mp3", 200);
    TSearchResult& a = Result(search);
    a.ExcludeResult();
    // Checked before ClockTick, to show that the result leaves the search without waiting for the
    // background.
    EXPECT_EQ(Names(search), (std::vector<std::string>{"b.mp3"})) << "out of the search at once";
    ASSERT_EQ(Branches.excludedFiles->ChildCount, 1);
    EXPECT_EQ(static_cast<const tExcludeFile*>(Branches.excludedFiles->FirstChild)->Hash, HashA);
    background.ClockTick();

    // Has no hash, so the entry must stop it by name and size; the next offer has another name and
    // is stopped by hash and size. The one result left is b.mp3.
    Offer("a.mp3", 100);
    Offer("renamed.mp3", 100, HashA);
    EXPECT_EQ(search.ChildCount, 1);
    // The '.' key excludes like ExcludeResult, this time for a result without a hash.
    Result(search).KeyPressed('.');
    EXPECT_EQ(search.ChildCount, 0);
    EXPECT_EQ(Branches.excludedFiles->ChildCount, 2);
}

TEST_F(SearchTest, ClearingStoppingAndFileTypeChangesReachTheSearches) {
    tDPTBackground background{ProcessHandlers{}};
    TSearch& audio = AddSearch("a");
    TSearch& video = AddSearch("v");
    TSearch& all = AddSearch("x");
    audio.FileType = 1;
    video.FileType = 2;
    // Neither "a" nor "v" occurs in this name, so only the third search receives it.
    Offer("x.mp3", 100);
    all.ClearResults();
    EXPECT_EQ(all.ChildCount, 0);

    // Searches store the number of their type, so they have to follow when two types change
    // places.
    Branches.searches->SwapTypeNumbers(1, 2);
    EXPECT_EQ(audio.FileType, 2);
    EXPECT_EQ(video.FileType, 1);
    // After the swap it is the video search that has type 1, so that one is dropped and its
    // reference must not be used any more. Type 2 moves down to 1, and 0 stays because it stands
    // for no type.
    Branches.searches->DropSearchesOfType(1);
    ASSERT_EQ(Branches.searches->ChildCount, 2);
    EXPECT_EQ(audio.FileType, 1) << "the higher number moves down";
    EXPECT_EQ(all.FileType, 0);

    all.StopSearch();
    EXPECT_EQ(Branches.searches->ChildCount, 1) << "out of the list at once";
    background.ClockTick();
    EXPECT_EQ(Branches.searches->FirstChild, &audio);
}

TEST_F(SearchTest, StartingADownloadGoesThroughTheDownloadDriver) {
    TSearch& search = AddSearch();
    search.SaveDir = "/music/";
    Offer("a.mp3", 100, HashA, Address(1), 4);
    // Joins the first offer by hash and size. This address stays in the request on purpose, since
    // sorting out sources is left to the driver.
    Offer("a.mp3", 100, HashA, "000.000.000.000", 5);
    Offer("b.mp3", 200);
    TSearchResult& result = Result(search);

    result.StartDownload();
    // No driver is set yet, so the call ends in an error message. Comparing the whole list also
    // shows that nothing else was asked or reported.
    EXPECT_EQ(io.shown,
              (std::vector<std::string>{"error|Cannot download|Downloads are not available"}));

    // Stays empty if the hook is never called, which the ASSERT below tells apart from a request
    // with empty fields.
    std::optional<DownloadRequest> started;
    SearchHook.startDownload = [&](TSearchResult& r) {
        started = RequestFromResult(r);
        return true;
    };
    result.StartDownload();
    // The hook is global and its lambda refers to local variables, so it is cleared before the
    // first ASSERT, which could leave the test early.
    SearchHook = SearchHooks{};
    ASSERT_TRUE(started);
    EXPECT_EQ(started->fileName, "a.mp3");
    EXPECT_EQ(started->fileSize, 100);
    EXPECT_EQ(started->hash, HashA);
    EXPECT_EQ(started->directory, "/music/");
    ASSERT_EQ(started->sources.size(), 2u) << "the driver drops unacceptable addresses";
    EXPECT_EQ(started->sources[0].address, Address(1));
    EXPECT_EQ(started->sources[0].fileIndex, 4);
    EXPECT_EQ(started->sources[0].nodeFileName, "a.mp3");
    // Starting a download puts the check time back, so the new state need not wait for the minute
    // to pass.
    EXPECT_LT(result.StatusCheckTime, Start - 0.5) << "the next status query looks again";
}

} // namespace
