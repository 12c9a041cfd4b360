// The assembly of a finished download and the cache defragmentation: byte-identical files,
// free target names, nothing lost when a file cannot be assembled, and small pieces joined
// only while a download is active.
#include "sharing/SharingFixture.h"

#include "core/Format.h"
#include "core/ProgramClock.h"
#include "downloads/AddressCode.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CacheDefragmenter.h"
#include "downloads/CacheFileName.h"
#include "downloads/CompleteDownload.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "downloads/RecentDownloadLst.h"
#include "downloads/TargetName.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "sharing/ContentHash.h"
#include "sharing/PathText.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// The fixed time of the cases: the Assembly fixture sets the clock to it before each test, so the
// completion time of a recent download can be compared exactly instead of within a tolerance.
const double T0 = Clock::Encode(2026, 3, 2, 12);
constexpr int64_t MB = 1024 * 1024;

// The test pattern depends on the offset within the whole file, not within a piece. It repeats
// after 253 bytes (Byte(0) is 0, Byte(1) is 13, Byte(20) is 260 % 253 = 7), and neither 1000 nor
// 1048576 is a multiple of 253, so a piece copied to the wrong place by such a distance shows up
// as different bytes.
char Byte(int64_t offset) {
    return char(offset * 13 % 253);
}

// One call of the scheduler (the action's own Step is its step number), once a sync that the
// assembly waits for has ended.
void Call(TPriorityProcess& action) {
    // The scheduler's base type knows nothing of disk waits, so the cast finds the one action that
    // has them. The wait has no limit of its own: a sync that never ended would hang the test here
    // rather than use up its call count.
    if (auto* assembly = dynamic_cast<tCompleteDownload*>(&action))
        while (assembly->WaitsForDisk())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    action.Step();
}

// Reads raw bytes through stream buffer iterators, which skip no blanks or line ends. A file that
// cannot be opened gives an empty string, so comparing it with a non-empty expectation fails
// without a separate check that the file exists.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes that belong at start .. start + size - 1 of the finished file. Pieces are written with
// it and results compared with it, so both sides follow the same pattern.
std::string Expected(int64_t start, int64_t size) {
    std::string bytes(size_t(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        bytes[size_t(i)] = Byte(start + i);
    return bytes;
}

class Assembly : public SharingTest {
protected:
    // Both directories end in a slash because Cache() and Downloads() simply append the bare file
    // name. They are created before the download directory is shared.
    Assembly() {
        StartDrivers();
        root->CacheDir = Base() + "/cache/";
        root->DownloadDir = Base() + "/Download/";
        std::filesystem::create_directories(root->CacheDir);
        std::filesystem::create_directories(root->DownloadDir);
        shares->AddShare(root->DownloadDir, true, true);
        Branches.shares->PendingFiles.clear();
        SetNow(T0);
        ApplicationState = ApplicationStates::Running;
        // From now on every message is the newer of the two.
        io.AddSystemMessage("Started", "", "");
    }
    // A test that stops at a failed ASSERT leaves its action in the list, and it must not reach
    // the next test. The loop ends only because deleting an action also takes it out of Actions().
    ~Assembly() override {
        while (!PriorityProcesses().Actions().empty())
            delete PriorityProcesses().Actions().back();
    }

    // A download ready for assembly, in the state that StartCompleteDownload is used with here.
    // The id shapes the rest: id 1 gives library index 41 and the text HASH1, with which the cases
    // still complete although it is not the hash of their content. Cases with several downloads at
    // once need different ids, as the cache prefix comes from the id too.
    TDownload* AddDownload(const std::string& name, int32_t size, int32_t id = 1) {
        auto* d = new TDownload;
        d->SetFileName(name);
        d->FileSize = size;
        d->Id = id;
        d->LibraryIndex = 40 + id;
        d->Hash = "HASH" + std::to_string(id);
        d->State = DownloadFinishing;
        Branches.downloads->AddChild(d);
        return d;
    }

    // Bytes start .. start + size - 1 of the file as a piece of download 1.
    std::string WritePiece(int32_t start, int64_t size, bool confirmed = true,
                           const std::string& prefix = "000001") {
        // The name alone tells where a piece belongs: it holds the download's prefix and the start
        // offset. An unconfirmed name also carries the address of its supplier, a confirmed one is
        // built without any. Two pieces with the same prefix, start and kind would therefore
        // overwrite each other.
        const std::string name =
            confirmed ? ConfirmedName(prefix, start)
                      : UnconfirmedNameOf(TransferName(prefix, start, "010.000.000.002"));
        std::ofstream out(Cache(name), std::ios::binary);
        const std::string bytes = Expected(start, size);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return name;
    }

    std::string Cache(const std::string& name) const { return root->CacheDir + name; }
    std::string Downloads(const std::string& name) const { return root->DownloadDir + name; }
    size_t CacheFileCount() const { return ListDirectory(root->CacheDir).size(); }

    // Runs the assembly until it finishes; the number of calls, or -1 when it does not.
    int Assemble(TDownload& d, int limit = 100000) {
        // A positive result says that the action ended, not that it succeeded: a failed assembly
        // finishes as well, so callers check the state and the files themselves. The action must
        // not be used after CleanUp, which is why the pointer stays inside. On -1 the unfinished
        // action is left to the fixture's destructor.
        tCompleteDownload* action = StartCompleteDownload(d);
        for (int calls = 1; calls <= limit; ++calls) {
            Call(*action);
            if (action->Finished) {
                PriorityProcesses().CleanUp();
                return calls;
            }
        }
        return -1;
    }
};

// The three pieces cover the file without gap or overlap: 1048576 + 1048576 + 902848 = 3000000.
// The case follows one assembly through all its results: the file, the emptied cache, the library
// entry, the recent download and the message.
TEST_F(Assembly, PiecesBecomeOneByteIdenticalFileInTheLibraryAndTheRecentDownloads) {
    TDownload* d = AddDownload("song.mp3", 3000000);
    d->Directory = root->DownloadDir;
    WritePiece(0, 1048576);
    WritePiece(1048576, 1048576, false); // never confirmed: still part of the file
    WritePiece(2097152, 902848);
    auto* source = new TDownload_Node;
    d->AddChild(source);
    source->ConnectionKind = ConnectionBlock;

    tCompleteDownload* action = StartCompleteDownload(*d);
    // The action has to be run to its end when the program closes, not thrown away;
    // AtExitBusySourcesDoNotHoldTheAssemblyBack shows that FinishAll does so.
    EXPECT_FALSE(action->DiscardAtExit);
    // Roughly one call in five does work, so 200 calls hold some 40 chances to go on. Still being
    // at step 1 afterwards means that the busy source holds the assembly, not that its turn has
    // not come.
    for (int i = 0; i < 200; ++i)
        Call(*action);
    EXPECT_EQ(action->Step, 1) << "nothing while a source is busy";
    source->ConnectionKind = ConnectionIdle;
    for (int i = 0; i < 10000 && !action->Finished; ++i)
        Call(*action);
    ASSERT_TRUE(action->Finished);
    PriorityProcesses().CleanUp();

    EXPECT_EQ(Contents(Downloads("song.mp3")), Expected(0, 3000000));
    EXPECT_EQ(CacheFileCount(), 0u) << "the pieces are gone";
    EXPECT_EQ(ListDirectory(root->DownloadDir).size(), 1u) << "no temporary file is left";
    EXPECT_EQ(d->State, DownloadCompleted);
    const TSharedFile* file = Branches.library->FindByPath(Downloads("song.mp3"));
    ASSERT_NE(file, nullptr);
    // The file enters the library under the index the download already had, 40 + id = 41, and the
    // recent download below names the same one.
    EXPECT_EQ(file->FileIndex, 41u);
    EXPECT_EQ(file->Hash(), "HASH1");
    ASSERT_EQ(Branches.recentDownloads->ChildCount, 1);
    const auto& recent = static_cast<const tRecentDownload&>(*Branches.recentDownloads->FirstChild);
    EXPECT_EQ(recent.FileName, "song.mp3");
    EXPECT_EQ(recent.FileSize, 3000000);
    EXPECT_EQ(recent.Hash, "HASH1");
    EXPECT_EQ(recent.LibraryIndex, 41);
    EXPECT_EQ(recent.CompletedAt, T0);
    EXPECT_EQ(io.NewerMessage().title, "Download complete");
    EXPECT_EQ(io.NewerMessage().line2, root->DownloadDir);
    EXPECT_EQ(io.NewerMessage().line3, "song.mp3");
}

// Between the moment the file takes its final name and the moment the action enters it into the
// library, a rescan may find it. The assembly must then adopt the existing entry: one library
// file, with the download's hash, and its index in the recent download instead of the download's
// own 41.
TEST_F(Assembly, AFileThatARescanTookInFirstIsTheRecentDownloadsLibraryFile) {
    TDownload* d = AddDownload("song.mp3", 2000000);
    d->Directory = root->DownloadDir;
    WritePiece(0, 2000000);
    tCompleteDownload* action = StartCompleteDownload(*d);
    // Stops at the first call after which the target name exists. The assertion below makes sure
    // that the action still has its completion to do, as otherwise there would be no window for
    // the rescan.
    for (int i = 0; i < 10000 && !std::filesystem::exists(Downloads("song.mp3")); ++i)
        Call(*action);
    ASSERT_FALSE(action->Finished);
    // A rescan takes in only files that have rested for a few seconds.
    std::filesystem::last_write_time(Downloads("song.mp3"),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::seconds(30));
    // Added without a hash and with index 0, so the library chooses the index itself. The hash
    // found on the entry later can then come only from the assembly.
    const uint32_t rescanned = DPTSharedFile->AddFile(Downloads("song.mp3"), "", 0);
    ASSERT_NE(rescanned, 0u);
    for (int i = 0; i < 10000 && !action->Finished; ++i)
        Call(*action);
    ASSERT_TRUE(action->Finished);
    PriorityProcesses().CleanUp();

    ASSERT_EQ(Branches.library->ChildCount, 1);
    const TSharedFile* file = Branches.library->FindByPath(Downloads("song.mp3"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Hash(), "HASH1");
    ASSERT_EQ(Branches.recentDownloads->ChildCount, 1);
    EXPECT_EQ(
        static_cast<const tRecentDownload&>(*Branches.recentDownloads->FirstChild).LibraryIndex,
        int32_t(rescanned));
}

TEST_F(Assembly, OneCallInFiveDoesTheWork) {
    // Enough assemblies one after the other that the share of working calls shows.
    constexpr int Assemblies = 8;
    int calls = 0, working = 0;
    for (int32_t id = 1; id <= Assemblies; ++id) {
        const std::string name = "many" + std::to_string(id) + ".bin";
        TDownload* d = AddDownload(name, 60000, id);
        // Sixty pieces of 1000 bytes. They carry the padded id as prefix because eight downloads
        // follow each other and each must find its own pieces.
        for (int32_t start = 0; start < 60000; start += 1000)
            WritePiece(start, 1000, true, ZeroPad(id, 6));
        tCompleteDownload* action = StartCompleteDownload(*d);
        while (!action->Finished && calls < 100000) {
            // A call counts as working when it changed the step number or finished the action.
            // Idle calls leave both as they were.
            const auto before = std::tuple(action->Step, action->Finished);
            Call(*action);
            ++calls;
            working += before != std::tuple(action->Step, action->Finished);
        }
        ASSERT_TRUE(action->Finished);
        PriorityProcesses().CleanUp();
        EXPECT_EQ(Contents(Downloads(name)), Expected(0, 60000));
    }
    // Steps 1-4; the copy and then the finish, each started and taken over; the completion.
    EXPECT_EQ(working, Assemblies * (4 + 2 + 2 + 1));
    // Nine working calls for each of the eight assemblies make 72, so the total must lie between
    // 216 and 576. One call in five would be 360; the wide bounds leave room for the share to
    // vary.
    EXPECT_GT(calls, 3 * working);
    EXPECT_LT(calls, 8 * working);
}

// In normal running a busy source keeps the assembly at step 1. Once the program is closing nobody
// would wait for the source to end, so FinishAll must complete the file although the probe is
// still marked as running.
TEST_F(Assembly, AtExitBusySourcesDoNotHoldTheAssemblyBack) {
    TDownload* d = AddDownload("late.bin", 5000);
    WritePiece(0, 5000);
    auto* source = new TDownload_Node;
    d->AddChild(source);
    source->ConnectionKind = ConnectionProbe;
    StartCompleteDownload(*d);
    ApplicationState = ApplicationStates::Closing;
    PriorityProcesses().FinishAll();
    EXPECT_TRUE(PriorityProcesses().Actions().empty());
    EXPECT_EQ(Contents(Downloads("late.bin")), Expected(0, 5000));
    EXPECT_EQ(d->State, DownloadCompleted);
}

TEST_F(Assembly, TakenNamesGetTheNextNumberAndForbiddenCharactersBlanks) {
    std::ofstream(Downloads("song.mp3")) << "the user's own file";
    // The rows build on each other, so their order matters: the second song.mp3 gets (2) because
    // the first took (1), and the name Download is taken by the row before it, where nothing
    // usable was left of the two dots. Each forbidden character becomes one blank, so a colon
    // followed by a blank gives two. The question mark stays.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"song.mp3", "song(1).mp3"},
        {"song.mp3", "song(2).mp3"},
        {"Live: a/b \\ c*\"d\" <e> |f|.ogg", "Live  a b   c  d   e   f .ogg"},
        {"..", "Download"},
        {"Download", "Download(1)"},
        {"what?.txt", "what?.txt"},
    };
    int32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDownload* d = AddDownload(c.name, 3000, id);
        // The prefix is asked from the download because the id changes with each row; the default
        // prefix would give the pieces to download 1.
        WritePiece(0, 3000, true, d->CachePrefix());
        ASSERT_GT(Assemble(*d), 0);
        EXPECT_EQ(Contents(Downloads(c.written)), Expected(0, 3000));
        EXPECT_EQ(d->State, DownloadCompleted);
        ++id;
    }
    EXPECT_EQ(Contents(Downloads("song.mp3")), "the user's own file");
    // Six assembled files and the user's own one make seven, so no temporary file is left and none
    // replaced another.
    EXPECT_EQ(ListDirectory(root->DownloadDir).size(), std::size(cases) + 1);
}

TEST(TargetName, LongNamesAreCutToTheFileSystemsLimitKeepingTheirExtension) {
    const std::string stem = "\xC3\xA9" + std::string(300, 'a'); // an accented letter first
    // The limit is in bytes, not characters. The raw name has 2 + 300 + 4 = 306 bytes and is cut
    // in the stem to 255: the accented letter, 249 letters a and the extension.
    const std::string clean = CleanFileName(stem + ".mp3");
    EXPECT_EQ(clean.size(), MaxFileNameBytes);
    EXPECT_EQ(clean.substr(clean.size() - 4), ".mp3");
    // The number needs room of its own. "(12).mp3" takes 8 of the 255 bytes, so the stem is cut
    // again to 247; appending to the full name would exceed the limit.
    const std::string numbered = NumberedName(clean, 12);
    EXPECT_EQ(numbered.size(), MaxFileNameBytes);
    EXPECT_EQ(numbered.substr(numbered.size() - 8), "(12).mp3");

    // A multi-byte character at the cut is dropped whole.
    EXPECT_EQ(CleanFileName(std::string(250, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9.txt"),
              std::string(250, 'a') + ".txt");
    // With 249 letters there is room for exactly one accented letter: 249 + 2 + 4 = 255. With 250
    // it would be 256, so the letter goes as a whole and the name ends up at 254 bytes, not at 255
    // with half a character.
    EXPECT_EQ(CleanFileName(std::string(249, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9.txt"),
              std::string(249, 'a') + "\xC3\xA9.txt");
    EXPECT_EQ(CleanFileName("."), "Download");
    EXPECT_EQ(CleanFileName(""), "Download");
    // The number goes before the last dot, so an inner extension such as .tar stays with the stem.
    // A name without a dot gets it at the end.
    EXPECT_EQ(NumberedName("archive.tar.gz", 1), "archive.tar(1).gz");
    EXPECT_EQ(NumberedName("README", 3), "README(3)");
}

// Nothing may be lost when the file cannot be assembled: every piece stays, the download
// fetches again, and no half-written file is left behind.
class NotAssembled : public Assembly {
protected:
    // Counts the whole cache and expects an empty download directory, library and recent list, so
    // it holds only while no other file has been completed or written there in the same test.
    void ExpectKept(TDownload& d, size_t pieces) {
        EXPECT_EQ(CacheFileCount(), pieces);
        EXPECT_EQ(d.State, DownloadActive);
        EXPECT_TRUE(ListDirectory(root->DownloadDir).empty());
        EXPECT_EQ(io.NewerMessage().title, "Download not completed");
        EXPECT_EQ(Branches.recentDownloads->ChildCount, 0);
        EXPECT_EQ(Branches.library->ChildCount, 0);
    }
};

// The limit concerns the number of pieces, not their bytes: the pieces cover the file without a
// gap, yet 1501 of them are refused. Refusing may not cost any: the download must rebuild its
// ranges from the files in the cache.
TEST_F(NotAssembled, MoreThan1500PiecesAreAllKept) {
    TDownload* d = AddDownload("crumbs.bin", 1501);
    std::vector<std::string> pieces;
    for (int32_t start = 0; start < 1501; ++start)
        pieces.push_back(WritePiece(start, 1, start % 2 == 0));
    ASSERT_GT(Assemble(*d), 0);
    ExpectKept(*d, 1501);
    int64_t present = 0;
    EXPECT_TRUE(d->GetBlocks().AllPresent(present)) << "the ranges come from the pieces again";
    EXPECT_EQ(d->Downloaded, 1501);

    // With one piece joined there are 1500: that many are assembled.
    DeleteFile(Cache(pieces[1499]));
    DeleteFile(Cache(pieces[1500]));
    // One piece of two bytes replaces the last two, 1499 and 1500, so 1499 + 1 = 1500 pieces
    // remain and the same content is accepted.
    WritePiece(1499, 2);
    // The failed attempt put the download back to active, so it must be made ready again before a
    // second assembly.
    d->State = DownloadFinishing;
    ASSERT_GT(Assemble(*d), 0);
    EXPECT_EQ(d->State, DownloadCompleted);
    EXPECT_EQ(Contents(Downloads("crumbs.bin")), Expected(0, 1501));
    EXPECT_EQ(CacheFileCount(), 0u);
}

TEST_F(NotAssembled, AGapSendsTheDownloadBackToFetchingIt) {
    TDownload* d = AddDownload("gap.bin", 3000);
    WritePiece(0, 1000);
    WritePiece(2000, 1000, false);
    ASSERT_GT(Assemble(*d), 0);
    ExpectKept(*d, 2);
    std::vector<std::tuple<int32_t, int32_t, int>> ranges;
    for (const TDownloadBlock* r : d->GetBlocks().Ranges())
        ranges.emplace_back(r->BlockStart, r->BlockEnd, r->BlockState);
    // Sorted by start so that the comparison does not depend on the order in which the block list
    // keeps its ranges.
    std::sort(ranges.begin(), ranges.end());
    // The confirmed piece comes back as state 3, the unconfirmed one as 2 and the gap between them
    // as 0, to be fetched. Both kinds of piece count as downloaded: 1000 + 1000 = 2000.
    EXPECT_EQ(ranges, (std::vector<std::tuple<int32_t, int32_t, int>>{
                          {0, 999, 3}, {1000, 1999, 0}, {2000, 2999, 2}}));
    EXPECT_EQ(d->Downloaded, 2000);
}

TEST_F(NotAssembled, ATargetThatCannotBeWrittenKeepsThePieces) {
    TDownload* d = AddDownload("blocked.bin", 3000);
    std::ofstream(Base() + "/plain file") << "x";
    // A directory cannot be made below a regular file, whatever rights the test runs with, so the
    // target fails reliably.
    d->Directory = Base() + "/plain file/sub/";
    WritePiece(0, 3000);
    ASSERT_GT(Assemble(*d), 0);
    ExpectKept(*d, 1);
    EXPECT_EQ(Contents(Base() + "/plain file"), "x");
}

// The pieces cover 0-1999, 1500-2499, 1000-3499 and 3500-5499. Simply appending them would give
// 7500 bytes; each byte has to land at its own offset once, and the last piece gives only
// 3500-4999.
TEST_F(Assembly, OverlappingPiecesAndAPieceBeyondTheEndGiveTheExactFile) {
    TDownload* d = AddDownload("overlap.bin", 5000);
    WritePiece(0, 2000);
    WritePiece(1500, 1000, false); // inside what is there
    WritePiece(1000, 2500, false); // reaches further
    WritePiece(3500, 2000);        // 500 bytes past the end
    ASSERT_GT(Assemble(*d), 0);
    EXPECT_EQ(Contents(Downloads("overlap.bin")), Expected(0, 5000));
    EXPECT_EQ(CacheFileCount(), 0u);
}

TEST_F(Assembly, PiecesLargerThanAStepCopyInPartsAndSkipTheirOverlap) {
    TDownload* d = AddDownload("large.bin", int32_t(4 * MB + 5));
    WritePiece(0, 2 * MB + MB / 2);
    WritePiece(int32_t(MB), 3 * MB + 5, false); // its first 1.5 MB are there already
    ASSERT_GT(Assemble(*d), 0);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 4 MB each.
    EXPECT_TRUE(Contents(Downloads("large.bin")) == Expected(0, 4 * MB + 5));
    EXPECT_EQ(CacheFileCount(), 0u);
}

// The copy runs on its thread: a download cancelled meanwhile stops it, and only the pieces
// stay.
TEST_F(Assembly, ADownloadCancelledWhileItIsCopiedKeepsItsPiecesAndLeavesNoFile) {
    TDownload* d = AddDownload("cancelled.bin", int32_t(16 * MB));
    for (int32_t start = 0; start < 16 * MB; start += int32_t(2 * MB))
        WritePiece(start, 2 * MB);
    tCompleteDownload* action = StartCompleteDownload(*d);
    // Step 6 means that the copying thread is running. Eight pieces of 2 MB give it enough to do
    // that the cancel is likely to meet it at work.
    for (int i = 0; i < 10000 && action->Step < 6; ++i)
        Call(*action);
    ASSERT_EQ(action->Step, 6) << "the copy has started";
    // The path is copied now because the action is gone after CleanUp, when the test looks for the
    // partial file.
    const std::string partial = action->TempPath;
    // Taking the download out of the list is the cancel. The object itself is deleted by the test
    // at the end, after the action that refers to it has finished.
    Branches.downloads->RemoveChild(d);
    TPriorityProcess& process = *action; // called without waiting for the copy
    for (int i = 0; i < 1000 && !action->Finished; ++i)
        process.Step();
    ASSERT_TRUE(action->Finished);
    PriorityProcesses().CleanUp();
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(Downloads("cancelled.bin")));
    EXPECT_EQ(CacheFileCount(), 8u);
    delete d;
}

class Defrag : public Assembly {
protected:
    // Walks the cache twice over: a restart, then one run per file, each join's sync ended
    // before the next run. The runs that reported work: only a join is, so that an idle node
    // with downloads rests.
    int Walk() {
        int worked = 0;
        for (int run = 0; run < 20; ++run) {
            worked += defragmenter.DefragNext();
            defragmenter.FinishJoin();
        }
        return worked;
    }
    // One defragmenter serves the whole test and remembers its place in the cache between runs, so
    // a test that exchanges the files has to start its search again.
    tCacheDefragmenter defragmenter;
};

TEST_F(Defrag, SmallNeighboursOfAnActiveDownloadAreJoined) {
    // The rows show two separate limits. A first piece of 15 MB still grows and one of 16 MB does
    // not, though 16 + 1 is less than the accepted 15 + 3. A second piece of 3 MB is still taken
    // and one byte more is not.
    const struct {
        int64_t first, second;
        bool joined;
    } cases[] = {
        {10 * MB, 2 * MB, true},
        {15 * MB, 3 * MB, true},
        {16 * MB, 1 * MB, false},
        {1 * MB, 3 * MB + 1, false},
    };
    int32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
        TDownload* d = AddDownload("big.bin", int32_t(c.first + c.second + MB), id);
        d->State = DownloadActive;
        const std::string first = WritePiece(0, c.first, true, d->CachePrefix());
        const std::string second = WritePiece(int32_t(c.first), c.second, true, d->CachePrefix());
        EXPECT_EQ(Walk(), c.joined ? 1 : 0);
        EXPECT_EQ(FileExists(Cache(second)), !c.joined);
        EXPECT_EQ(FileSizeOf(Cache(first)), c.joined ? c.first + c.second : c.first);
        if (c.joined) {
            EXPECT_TRUE(Contents(Cache(first)) == Expected(0, c.first + c.second));
        }
        for (const DirectoryEntry& e : ListDirectory(root->CacheDir))
            DeleteFile(Cache(e.name));
        ++id;
    }
}

TEST_F(Defrag, PiecesOfADownloadThatIsNotActiveStayAsTheyAre) {
    // The id is the same in each round, so the two pieces are written over under the same names,
    // and exactly two files are left for the check after the loop.
    for (const uint8_t state : {DownloadCancelling, DownloadFinishing, DownloadCompleted}) {
        SCOPED_TRACE(int(state));
        TDownload* d = AddDownload("assembling.bin", 30000, 7);
        d->State = state;
        const std::string first = WritePiece(0, 10000, true, "000007");
        const std::string second = WritePiece(10000, 5000, true, "000007");
        Walk();
        EXPECT_EQ(FileSizeOf(Cache(first)), 10000);
        EXPECT_TRUE(FileExists(Cache(second)));
        delete d;
    }
    // A piece no download owns is left to the clean-up at start.
    Walk();
    EXPECT_EQ(CacheFileCount(), 2u);
}

// The joined piece goes only after the sync, and only when it is still the file that was
// joined: pieces dropped and fetched again meanwhile stay.
TEST_F(Defrag, TheJoinedPieceGoesAfterTheSyncUnlessItWasReplaced) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "as joined");
        TDownload* d = AddDownload("pending.bin", 9000);
        d->State = DownloadActive;
        const std::string first = WritePiece(0, 6000);
        const std::string second = WritePiece(6000, 3000);
        int runs = 0;
        // Runs until a join is reported. If none comes, the counter reaches 5 and the assertion
        // below fails instead of the loop going on for ever. FinishJoin is left out on purpose, to
        // stop between the join and its sync.
        while (!defragmenter.DefragNext() && ++runs < 5) {
        }
        ASSERT_LT(runs, 5);
        EXPECT_EQ(d->GetBlocks().Ranges().size(), 1u) << "joined in memory at once";
        if (replaced) {
            DeleteFile(Cache(second));
            // The new file has the same name, size and bytes as the joined one, so the removal
            // cannot decide by these: it has to notice that it is another file.
            WritePiece(6000, 3000);
        }
        defragmenter.FinishJoin();
        EXPECT_EQ(FileExists(Cache(second)), replaced);
        EXPECT_TRUE(Contents(Cache(first)) == Expected(0, 9000));
        for (const DirectoryEntry& e : ListDirectory(root->CacheDir))
            DeleteFile(Cache(e.name));
        delete d;
        // The files and the download of this round are gone, so the next round must begin a new
        // search instead of going on in the middle of the old one.
        defragmenter.SearchEnded = true;
    }
}

TEST_F(Defrag, AssemblyAfterAJoinStillGivesTheExactFile) {
    TDownload* d = AddDownload("joined.bin", 9000);
    d->State = DownloadActive;
    WritePiece(0, 3000);
    WritePiece(3000, 3000);
    WritePiece(6000, 3000);
    Walk();
    EXPECT_EQ(CacheFileCount(), 1u) << "joined twice in one walk";
    d->State = DownloadFinishing;
    ASSERT_GT(Assemble(*d), 0);
    EXPECT_EQ(Contents(Downloads("joined.bin")), Expected(0, 9000));
}

} // namespace

// A download that carries a SHA-1 is checked against it before its file takes its name.
class HashChecked : public NotAssembled {
protected:
    static constexpr int32_t Size = 3000;

    // An unconfirmed piece from the supplier, with the right bytes or others.
    std::string WriteSupplied(int32_t start, int64_t size, const std::string& supplier,
                              bool right = true) {
        // The supplier's address is part of the unconfirmed name. Through it a failed check can
        // tell which pieces came from a source that lost its trust.
        const std::string name = UnconfirmedNameOf(TransferName("000001", start, supplier));
        std::string bytes = Expected(start, size);
        // One changed byte is enough for another hash, while name and size stay the same. The size
        // must be at least 1.
        if (!right) bytes[0] = char(bytes[0] + 1);
        std::ofstream(Cache(name), std::ios::binary) << bytes;
        return name;
    }

    TDownload_Node& Source(TDownload& d, const std::string& address, uint8_t quality,
                           const std::string& announced) {
        auto* node = new TDownload_Node;
        node->Address = address;
        node->Quality = quality;
        node->AnnouncedHash = announced;
        d.AddChild(node);
        return *node;
    }

    const std::string right = Sha1Base32(Expected(0, Size));
    const std::string other = Sha1Base32("another copy");
    // The liar has the address that WritePiece uses for unconfirmed pieces by default.
    const std::string liar = "010.000.000.002", honest = "010.000.000.003";
    tBlocksVerify verify;
};

TEST_F(HashChecked, TheRightContentEntersTheLibraryWithTheHashItWasCheckedAgainst) {
    TDownload* d = AddDownload("song.mp3", Size);
    // The hash is given in lower case: the check has to accept it, and the library has to get the
    // form that Sha1Base32 produces.
    d->Hash = AsciiLower(right);
    WritePiece(0, 1000);
    WriteSupplied(1000, 2000, honest);
    ASSERT_GT(Assemble(*d), 0);
    EXPECT_EQ(d->State, DownloadCompleted);
    EXPECT_EQ(Contents(Downloads("song.mp3")), Expected(0, Size));
    const TSharedFile* file = Branches.library->FindByPath(Downloads("song.mp3"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Hash(), right);
}

TEST_F(HashChecked, WrongContentIsNeverCompletedAndTheLiarsLoseTheirTrust) {
    TDownload* d = AddDownload("song.mp3", Size);
    d->Hash = right;
    // The three sources take different ways. The trusted one that announced another hash becomes
    // bad; the bad one that announced the right hash gets a new chance as untested, since it was
    // judged against wrong bytes; the untested one without a hash is left alone.
    TDownload_Node& first = Source(*d, liar, QualityTrusted, other);
    TDownload_Node& probedBad = Source(*d, honest, QualityBad, right);
    TDownload_Node& fresh = Source(*d, "010.000.000.004", QualityUntested, "");
    WritePiece(0, 1000);                                        // the liar's first piece
    WriteSupplied(1000, 1000, liar, false);                     // wrong bytes
    const std::string kept = WriteSupplied(2000, 1000, honest); // an honest piece

    ASSERT_GT(Assemble(*d), 0);
    // Of three pieces one stays. The liar's unconfirmed piece goes, and so does the confirmed one:
    // it was accepted without a match to the hash and its name tells no supplier. The honest piece
    // must be verified again.
    ExpectKept(*d, 1);
    EXPECT_TRUE(std::filesystem::exists(Cache(kept)));
    EXPECT_NE(io.NewerMessage().line2.find("does not match its hash " + right), std::string::npos)
        << io.NewerMessage().line2;
    EXPECT_EQ(first.Quality, QualityBad);
    EXPECT_EQ(probedBad.Quality, QualityUntested) << "it announced the right hash";
    EXPECT_EQ(fresh.Quality, QualityUntested);
    std::vector<std::tuple<int32_t, int32_t, int>> ranges;
    for (const TDownloadBlock* r : d->GetBlocks().Ranges())
        ranges.emplace_back(r->BlockStart, r->BlockEnd, r->BlockState);
    std::sort(ranges.begin(), ranges.end());
    // The two dropped pieces, 0-999 and 1000-1999, come back as one missing range, so only the
    // honest piece's 1000 bytes still count as downloaded.
    EXPECT_EQ(ranges,
              (std::vector<std::tuple<int32_t, int32_t, int>>{{0, 1999, 0}, {2000, 2999, 2}}));
    EXPECT_EQ(d->Downloaded, 1000);
    EXPECT_EQ(BlocksVerify->PendingPieces, std::vector<std::string>{kept});
}

// Here the announcements single out nobody: both trusted sources claim the right hash, yet the
// content is wrong. With no way to tell them apart both become bad, and no piece is kept.
TEST_F(HashChecked, WhenEveryTrustedSourceAnnouncedTheRightHashTheyAllLoseTheirTrust) {
    TDownload* d = AddDownload("song.mp3", Size);
    d->Hash = right;
    TDownload_Node& a = Source(*d, liar, QualityTrusted, right);
    TDownload_Node& b = Source(*d, honest, QualityTrusted, right);
    WritePiece(0, 1000);
    WriteSupplied(1000, 2000, honest, false);
    ASSERT_GT(Assemble(*d), 0);
    ExpectKept(*d, 0);
    EXPECT_EQ(a.Quality, QualityBad);
    EXPECT_EQ(b.Quality, QualityBad);
    EXPECT_EQ(d->Downloaded, 0);
}
