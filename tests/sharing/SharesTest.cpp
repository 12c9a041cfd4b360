// Shares: enumeration and the hand-over to the library, the owner of a file, the default
// download directory, the start-up check and the add, modify and remove operations.
#include "SharingFixture.h"

#include "core/DPT_Background.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "platform/WaitUntil.h"
#include "sharing/FrameEditShare.h"
#include "sharing/SharingRows.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {
// Tests of the path a file takes from disk to library: adding a share walks its directories and
// fills PendingFiles, and later steps move those files into the library and count them for their
// share and for the whole list. The tests read both stages, so it matters whether a check stands
// before or after HandOverPending. Dialogs are answered through io, whose fill function plays the
// user.
class SharesTest : public SharingTest {
protected:
    SharesTest() { StartDrivers(); }

    // Adds a share that must be accepted, since the result is dereferenced for the caller. The
    // walk has filled PendingFiles by the time this returns, but no file is in the library yet.
    TShare& Share(const std::string& path, bool subdirs = true, bool makeDefault = false) {
        TShare* added = nullptr;
        const SharingError error = shares->AddShare(path, subdirs, makeDefault, &added);
        EXPECT_TRUE(error.empty()) << error.Text();
        return *added;
    }

    std::string Music() const { return Base() + "/Music"; }

    // Eleven files with content in Music and below it, one empty one, and files in a
    // directory whose name begins with ".".
    int64_t MusicTree() {
        // Sizes differ a little from file to file, so a total that counts the wrong files is
        // likely to show. The running sum feeds the next size: 100, then 100 + 100 % 7 = 102, then
        // 100 + 202 % 7 = 106.
        int64_t bytes = 0;
        for (const char* name :
             {"a.mp3", ".hidden.mp3", "b.ogg", "Rock/c.mp3", "Rock/d.mp3", "Rock/Live/e.mp3",
              "Rock/Live/f.mp3", "Jazz/g.mp3", "Jazz/h.mp3", "Jazz/i.mp3", "Jazz/Old/j.mp3"}) {
            // The size must be worked out before bytes grows on the next line; both lines then use
            // the same value, and the sum returned equals what is on disk.
            WriteFile(std::string("Music/") + name, 100 + bytes % 7);
            bytes += 100 + bytes % 7;
        }
        WriteFile("Music/empty.mp3", 0);
        // Only the directory's name hides this file. Together with .hidden.mp3 it shows that a
        // leading dot excludes a directory but not a file.
        WriteFile("Music/.cache/k.mp3", 10);
        return bytes;
    }
};
} // namespace

TEST_F(SharesTest, ShareWithSubdirectoriesReachesTheLibraryFiveFilesPerStep) {
    const int64_t bytes = MusicTree();
    TShare& music = Share(Music());
    // The eleven files with content and empty.mp3 make 12. The file in .cache is missing already
    // here, so the walk itself leaves it out, while the empty file is turned away only on its way
    // into the library.
    ASSERT_EQ(Branches.shares->PendingFiles.size(), 12u) << "the empty file is pending too";

    for (int step = 1; step <= 3; ++step) {
        shares->ProcessPendingFiles();
        // Leaves 7, then 2, then 0 files. The comparison with 0 comes before the cast because 12 -
        // 15 = -3 would become a huge size_t.
        EXPECT_EQ(Branches.shares->PendingFiles.size(),
                  size_t(12 - 5 * step < 0 ? 0 : 12 - 5 * step));
    }
    EXPECT_TRUE(Branches.shares->PendingFiles.empty()) << "12 files in 3 steps";
    EXPECT_EQ(Branches.library->ChildCount, 11) << "the empty file never enters";
    EXPECT_EQ(File(Music() + "/empty.mp3"), nullptr);
    EXPECT_EQ(File(Music() + "/.cache/k.mp3"), nullptr);
    ASSERT_NE(File(Music() + "/.hidden.mp3"), nullptr) << "hidden files are shared";
    ASSERT_NE(File(Music() + "/Jazz/Old/j.mp3"), nullptr);
    EXPECT_EQ(File(Music() + "/Jazz/Old/j.mp3")->OwnerShare, &music);
    EXPECT_EQ(music.FileCount, 11);
    EXPECT_EQ(music.TotalSize, bytes);
    EXPECT_EQ(Branches.shares->FileCount, 11);
    EXPECT_EQ(Branches.shares->TotalSize, bytes);
}

TEST_F(SharesTest, ShareWithoutSubdirectoriesTakesOnlyItsOwnFiles) {
    MusicTree();
    TShare& music = Share(Music(), false);
    HandOverPending();
    // The files directly in Music are a.mp3, .hidden.mp3, b.ogg and empty.mp3; the empty one is
    // dropped on the way in, which leaves 3.
    EXPECT_EQ(Branches.library->ChildCount, 3);
    EXPECT_EQ(music.FileCount, 3);
    EXPECT_EQ(File(Music() + "/Rock/c.mp3"), nullptr);
}

// Follows one share through its ways of staying current: the watch on changed directories, an
// explicit walk, the timed full walk and the random check that finds vanished files. The steps
// build on each other, so the counts below depend on their order.
TEST_F(SharesTest, NewFilesAppearAndVanishedFilesLeaveWithoutAnyAction) {
    // Gives the program's time a fixed start, from which the test later moves it forward by hand
    // to make the full walk due.
    SetNow(Clock::Encode(2026, 6, 1, 12));
    MusicTree();
    TShare& music = Share(Music());
    HandOverPending();
    ASSERT_EQ(Branches.library->ChildCount, 11);

    // At rest no step walks the share again: a walk would fill the pending files.
    for (int step = 0; step < 200; ++step) {
        shares->ProcessPendingFiles();
        ASSERT_TRUE(Branches.shares->PendingFiles.empty()) << step;
    }
    // A new file: its directory changed, and only that directory (with the ones below it)
    // is walked.
    const std::string added = WriteFile("Music/Rock/new.mp3", 500);
    // The notice of a change arrives through the event loop, so the test has to let the loop run
    // before it asks for the walk.
    ASSERT_TRUE(WaitUntil([&] { return shares->ChangedDirectories() > 0; }, 10000));
    shares->ProcessPendingFiles();
    EXPECT_TRUE(Branches.shares->PendingFiles.empty()) << "the walk runs on its thread";
    // Waits for the walk and brings in its result. Without it the count on the next line would
    // depend on how fast the thread is.
    shares->FinishWalk();
    // c.mp3, d.mp3 and new.mp3 in Rock, e.mp3 and f.mp3 in Rock/Live. Files already known become
    // pending again too; a walk of all of Music would have given 13.
    EXPECT_EQ(Branches.shares->PendingFiles.size(), 5u) << "Rock and Rock/Live";
    HandOverPending();
    ASSERT_NE(File(added), nullptr);

    const std::string assembling = WriteFile("Music/.Vandrel-000003.part", 500);
    // Walks the share outright instead of waiting for the watch, so the missing .part file can't
    // be explained by a late notice.
    shares->EnumerateShare(music);
    HandOverPending();
    EXPECT_EQ(File(assembling), nullptr) << "a download being assembled is not shared";
    EXPECT_EQ(music.FileCount, 12);
    const uint32_t index = File(added)->FileIndex;
    // The first eleven files hold 1 to 11. Four known files were pending together with the new
    // one, and they used up no index.
    EXPECT_EQ(index, 12u);
    HandOverPending();
    EXPECT_EQ(File(added)->FileIndex, index) << "a known file keeps its record";
    EXPECT_EQ(Branches.library->ChildCount, 12);

    // A new subdirectory comes in whole.
    const std::string deeper = WriteFile("Music/Jazz/New/Deeper/x.mp3", 70);
    // The new directories lie one inside the other, so their notices may come in several rounds.
    // Each round waits at most 100 ms and then takes in what was found; the loop ends as soon as
    // the file is in the library.
    for (int i = 0; i < 100 && !File(deeper); ++i) {
        WaitUntil([&] { return shares->ChangedDirectories() > 0; }, 100);
        shares->ProcessPendingFiles();
        shares->FinishWalk();
        HandOverPending();
    }
    EXPECT_NE(File(deeper), nullptr);

    // Whatever the watch missed, the share's next full walk finds, a few minutes on.
    WaitUntil([] { return false; }, 50);
    while (shares->ChangedDirectories() > 0)
        shares->ProcessPendingFiles();
    shares->FinishWalk();
    HandOverPending();
    // Moves the time on by the whole interval between full walks, which makes the next step start
    // one although no directory is marked as changed.
    SetNow(Now() + tDPTShare::RescanSeconds * Clock::OneSecond);
    shares->ProcessPendingFiles();
    shares->FinishWalk();
    // The 13 files in the library and empty.mp3, which comes up again in every full walk because
    // it never gets a record. The .part file and .cache stay out.
    EXPECT_EQ(Branches.shares->PendingFiles.size(), 14u) << "walked in full";
    HandOverPending();

    std::filesystem::remove(added);
    // Each call checks one file picked at random, so the vanished one needs some luck to be found.
    // With 13 files, 1000 tries make a miss practically impossible.
    for (int i = 0; i < 1000 && File(added); ++i)
        library->CheckRandomFile();
    EXPECT_EQ(File(added), nullptr);
    EXPECT_EQ(Branches.library->ChildCount, 12);
    EXPECT_EQ(music.FileCount, 12);
    EXPECT_EQ(music.TotalSize, Branches.shares->TotalSize);
}

// A link counts by where it leads, not by where it lies. The targets are a file and a directory
// outside the shares, a file in the same share, another share, a part of that share which is not
// shared, and nothing at all.
TEST_F(SharesTest, LinksAreFollowedOnlyWhereTheyLeadIntoAShare) {
    MusicTree();
    const std::string secret = WriteFile("Private/passwd", 50);
    WriteFile("Private/Keys/key", 60);
    const std::string other = WriteFile("Other/o.mp3", 70);
    WriteFile("Other/Below/p.mp3", 80);
    namespace fs = std::filesystem;
    fs::create_symlink(secret, Music() + "/passwd.mp3");
    fs::create_directory_symlink(Base() + "/Private", Music() + "/etc");
    // A relative target is resolved from the link's own directory, Music/Rock, so this leads to
    // Music/a.mp3.
    fs::create_symlink("../a.mp3", Music() + "/Rock/a-again.mp3");
    fs::create_directory_symlink(Base() + "/Other", Music() + "/OtherLink");
    fs::create_directory_symlink(Base() + "/Other/Below", Music() + "/BelowLink");
    fs::create_symlink(Music() + "/nowhere.mp3", Music() + "/dangling.mp3");
    // Shared before Music, so OtherLink already leads into a share when Music is walked. Without
    // subdirectories, Other/Below is not covered, and BelowLink must not open it.
    Share(Base() + "/Other", false);
    TShare& music = Share(Music());
    HandOverPending();

    for (const TData* c = Branches.library->FirstChild; c; c = c->Next) {
        const std::string path = static_cast<const TSharedFile*>(c)->FullPath();
        EXPECT_EQ(path.find("passwd"), std::string::npos) << path;
        EXPECT_EQ(path.find("/etc/"), std::string::npos) << path;
        EXPECT_EQ(path.find("BelowLink"), std::string::npos)
            << "the other share has no subdirectories: " << path;
    }
    ASSERT_NE(File(Music() + "/Rock/a-again.mp3"), nullptr) << "a link within the share";
    EXPECT_NE(File(Music() + "/OtherLink/o.mp3"), nullptr) << "a link into another share";
    // The file belongs to the share through which it was reached.
    EXPECT_EQ(File(Music() + "/Rock/a-again.mp3")->OwnerShare, &music);
    EXPECT_NE(File(other), nullptr);

    // Turned out of the shares after it was taken: the check after the start drops it, and
    // until then it is not offered.
    fs::remove(Music() + "/Rock/a-again.mp3");
    // The path stays the same and only the target changes, so a check that goes by the path alone
    // would still let the private file out.
    fs::create_symlink(secret, Music() + "/Rock/a-again.mp3");
    EXPECT_FALSE(shares->MayServe(Music() + "/Rock/a-again.mp3"));
    // Marks the records for a new check without dropping them. In between, MayOffer has to tell
    // the redirected link from a.mp3, although both are still in the library.
    library->CheckLibrary();
    ASSERT_NE(File(Music() + "/Rock/a-again.mp3"), nullptr);
    EXPECT_FALSE(Branches.library->MayOffer(*File(Music() + "/Rock/a-again.mp3")));
    EXPECT_TRUE(Branches.library->MayOffer(*File(Music() + "/a.mp3")));
    while (Branches.library->UncheckedCount() > 0)
        library->CheckRandomFile();
    EXPECT_EQ(File(Music() + "/Rock/a-again.mp3"), nullptr);
    EXPECT_NE(File(Music() + "/a.mp3"), nullptr);
}

TEST_F(SharesTest, OwnerIsTheLastMatchingShareAndPrefixesEndAtADirectory) {
    const std::string a = WriteFile("Music/Rock/a.mp3", 10);
    const std::string b = WriteFile("Musicals/b.mp3", 20);
    const std::string c = WriteFile("Music/c.mp3", 30);
    TShare& music = Share(Music());
    TShare& rock = Share(Music() + "/Rock", false);
    // Drops what the two walks found, so the counts below come only from the direct calls of
    // FindOwnerShare.
    Branches.shares->PendingFiles.clear();
    // Both shares cover this file and the one added later wins. The call also counts the file and
    // its size for the share it finds, so asking twice counts twice.
    EXPECT_EQ(shares->FindOwnerShare(a, 10), &rock);
    EXPECT_EQ(shares->FindOwnerShare(Music() + "/rock/a.mp3", 10), &rock) << "letter case";
    EXPECT_EQ(shares->FindOwnerShare(c, 30), &music);
    EXPECT_EQ(shares->FindOwnerShare(b, 20), nullptr) << "Musicals is not below Music";
    // The two lookups of a.mp3, 10 bytes each. With c.mp3 at 30 bytes the list has 3 files and 50
    // bytes; b.mp3 found no owner and adds nothing.
    EXPECT_EQ(rock.FileCount, 2);
    EXPECT_EQ(music.FileCount, 1);
    EXPECT_EQ(music.TotalSize, 30);
    EXPECT_EQ(Branches.shares->FileCount, 3);
    EXPECT_EQ(Branches.shares->TotalSize, 50);
    // AddFile returns the index it gave out even when the file is then discarded, so a nonzero
    // result does not prove that the file is in the library.
    EXPECT_EQ(library->AddFile(b, "", 0), 1u) << "the index is spent";
    EXPECT_EQ(Branches.library->ChildCount, 0) << "a file outside every share is discarded";

    shares->ResetShareTotals();
    EXPECT_EQ(rock.FileCount + music.FileCount + Branches.shares->FileCount, 0);
    EXPECT_EQ(Branches.shares->TotalSize, 0);
}

TEST_F(SharesTest, DuplicatePathsAreRefusedNestedOnesAccepted) {
    std::filesystem::create_directories(Music() + "/Rock");
    Share(Music());
    // Differs from the first path in letter case and by a slash at the end; neither makes it
    // another directory. The message keeps the case as given but drops the slash.
    const SharingError twice = shares->AddShare(Base() + "/music/", true, false);
    EXPECT_EQ(twice.caption, "You already share this");
    EXPECT_EQ(twice.title, "You already share\r" + Base() + "/music");
    EXPECT_EQ(twice.explanation,
              "A directory can be shared or not shared but cannot\rbe shared twice.");
    EXPECT_TRUE(shares->AddShare(Music() + "/Rock", true, false).empty());
    EXPECT_EQ(Branches.shares->ChildCount, 2);

    // The dialog shows the same box and adds nothing.
    io.fill = [this](EditFrame& form) {
        auto& frame = dynamic_cast<TFrameEditShare&>(form);
        EXPECT_FALSE(frame.cbDefaultDownloadDir) << "shares exist already";
        EXPECT_TRUE(frame.defaultDownloadDirEnabled);
        EXPECT_TRUE(frame.cbShareSubdirs);
        frame.SelectFolder(Base() + "/MUSIC/");
    };
    shares->AddShareDialog();
    // The form comes first in the record of dialogs and the refusal last, so the duplicate is
    // found only after the form is accepted.
    EXPECT_EQ(io.shown[0].caption, "Add a new share");
    EXPECT_EQ(io.Last().kind, "error");
    EXPECT_EQ(io.Last().caption, "You already share this");
    EXPECT_EQ(Branches.shares->ChildCount, 2);

    const ShareCommandResult command = AddShareCommand(Music(), true, false);
    // A command has one line for its answer: caption and title are joined with a colon, and the
    // line break in the title becomes a space.
    EXPECT_EQ(command.error, "You already share this: You already share " + Music());
}

TEST_F(SharesTest, FirstShareOfTheDialogBecomesTheDownloadDirectory) {
    std::filesystem::create_directories(Music());
    io.fill = [this](EditFrame& form) {
        auto& frame = dynamic_cast<TFrameEditShare&>(form);
        EXPECT_TRUE(frame.cbDefaultDownloadDir);
        // With no other share to take the role, the box is ticked and locked, so the user can't
        // leave the program without a download directory.
        EXPECT_FALSE(frame.defaultDownloadDirEnabled);
        frame.SelectFolder(Music());
    };
    shares->AddShareDialog();
    ASSERT_EQ(Branches.shares->ChildCount, 1);
    EXPECT_TRUE(Branches.shares->DefaultShare() != nullptr);
    // DownloadDir ends with a slash while the path of a share does not; code that goes from one to
    // the other has to add or drop it.
    EXPECT_EQ(root->DownloadDir, Music() + "/");

    // Another share made the default takes the flag away from the first.
    std::filesystem::create_directories(Base() + "/Other");
    TShare& other = Share(Base() + "/Other", true, true);
    EXPECT_EQ(Branches.shares->DefaultShare(), &other);
    EXPECT_EQ(root->DownloadDir, Base() + "/Other/");
    int defaults = 0;
    for (const TData* c = Branches.shares->FirstChild; c; c = c->Next)
        defaults += static_cast<const TShare*>(c)->DefaultDownloadDir;
    // Adding the flags up shows that exactly one share is the default; DefaultShare alone would
    // not reveal a second one.
    EXPECT_EQ(defaults, 1);
}

TEST_F(SharesTest, DefaultShareAndTheOnlyShareCannotBeRemoved) {
    MusicTree();
    std::filesystem::create_directories(Base() + "/Downloads");
    TShare& downloads = Share(Base() + "/Downloads", true, true);
    EXPECT_FALSE(downloads.IsButtonEnabled(2)) << "one share only";
    EXPECT_FALSE(shares->RemoveShare(downloads, false)) << "the only share";

    shares->RemoveShareDialog(downloads);
    ASSERT_EQ(io.Last().kind, "error");
    EXPECT_EQ(io.Last().caption, "Cannot remove default downloaddirectory");
    EXPECT_EQ(io.Last().title, "Share cannot be removed\r" + Base() + "/Downloads");
    EXPECT_EQ(io.Last().explanation,
              "Vandrel needs one share to be used as the default directory for\rdownloads. This "
              "share cannot be removed. In case you want to\rremove this share, first modify "
              "anonther share, making it the\rdefault directory for downloads.");

    TShare& music = Share(Music());
    HandOverPending();
    ASSERT_EQ(Branches.library->ChildCount, 11);
    // The button depends on the number of shares only. It is enabled here for the default share
    // too, and the refusal comes from the removal itself, as the next check shows.
    EXPECT_TRUE(downloads.IsButtonEnabled(2));
    EXPECT_EQ(RemoveShareCommand(1).substr(0, 40), "Cannot remove default downloaddirectory:");

    shares->RemoveShareDialog(music); // answered "no"
    EXPECT_EQ(io.Last().caption, "Remove share? " + Music());
    EXPECT_EQ(io.Last().title, "Stop sharing\r" + Music());
    EXPECT_EQ(Branches.shares->ChildCount, 2);

    tDPTBackground table{ProcessHandlers{}};
    // One scripted "yes" for the question that follows. With no answers left, as in the call
    // before, the question counts as answered "no".
    io.answers = {true};
    shares->RemoveShareDialog(music);
    EXPECT_EQ(Branches.shares->ChildCount, 1) << "out of the list at once";
    EXPECT_EQ(Branches.library->ChildCount, 0);
    EXPECT_EQ(Branches.shares->FileCount, 0);
    EXPECT_TRUE(std::filesystem::exists(Music() + "/a.mp3")) << "no file on disk is touched";
    // Steps that could start a walk must not bring the files back, although they are still on
    // disk.
    for (int i = 0; i < 5; ++i)
        shares->ProcessPendingFiles();
    EXPECT_EQ(Branches.library->ChildCount, 0) << "a rescan never walks the removed share";
    table.ClockTick();
}

TEST_F(SharesTest, ModifyingAShareReindexesItsFiles) {
    MusicTree();
    TShare& music = Share(Music());
    HandOverPending();
    const uint32_t before = File(Music() + "/a.mp3")->FileIndex;

    io.fill = [this](EditFrame& form) {
        auto& frame = dynamic_cast<TFrameEditShare&>(form);
        EXPECT_EQ(frame.Label3, Music());
        EXPECT_TRUE(frame.defaultDownloadDirEnabled);
        // Only this box changes; the path stays as the form received it.
        frame.cbShareSubdirs = false;
    };
    shares->ModifyShareDialog(music);
    EXPECT_EQ(io.shown[0].caption, "Modify share " + Music());
    // The files leave at once, even those the changed share still covers. They come back through
    // the pending files as new records, so a.mp3 gets a higher index than before.
    EXPECT_EQ(Branches.library->ChildCount, 0);
    EXPECT_EQ(music.FileCount, 0);
    HandOverPending();
    EXPECT_EQ(Branches.library->ChildCount, 3);
    EXPECT_GT(File(Music() + "/a.mp3")->FileIndex, before);
    EXPECT_FALSE(music.ShareSubdirs);
}

TEST_F(SharesTest, StartupCheckDropsMissingSharesAndRestoresTheDownloadDirectory) {
    MusicTree();
    // Records go straight into the list, without the checks and the walk of AddShare, much as a
    // loaded data file would leave them. Missing shares stand at both ends, so the removal is
    // tried on the first and the last entry.
    Branches.shares->AddChild(new TShare(Base() + "/gone", true, false));
    Branches.shares->AddChild(new TShare(Music(), false, false));
    Branches.shares->AddChild(new TShare(Base() + "/dl", true, true));
    Branches.shares->AddChild(new TShare(Base() + "/also-gone", true, false));
    shares->CheckShares();
    ASSERT_EQ(Branches.shares->ChildCount, 2);
    EXPECT_EQ(static_cast<TShare*>(Branches.shares->FirstChild)->Path, Music());
    // The default share is treated differently from the others: its missing directory is created,
    // where an ordinary share would be dropped.
    EXPECT_TRUE(std::filesystem::is_directory(Base() + "/dl")) << "made again";
    EXPECT_EQ(static_cast<TShare*>(Branches.shares->LastChild)->Path, Base() + "/dl");
    EXPECT_TRUE(Branches.shares->PendingFiles.empty()) << "the walks wait for the start's end";
    // Each call picks a share at random; with two shares, 50 calls leave hardly any chance that
    // one is never picked.
    for (int i = 0; i < 50; ++i)
        shares->RescanRandomShare();
    shares->FinishWalk();
    // Music without subdirectories gives a.mp3, .hidden.mp3, b.ogg and empty.mp3, while dl is
    // empty. Four files therefore show that Music was walked.
    EXPECT_GE(Branches.shares->PendingFiles.size(), 4u) << "every share is walked once";

    // A download directory that cannot be made moves to the program's directory.
    WriteFile("blocker", 1);
    TShare& blocked = *static_cast<TShare*>(Branches.shares->LastChild);
    // A plain file stands where a parent directory would have to be, so creating the path must
    // fail.
    blocked.Path = Base() + "/blocker/dl";
    shares->CheckShares();
    EXPECT_EQ(blocked.Path, Home() + "Download");
    EXPECT_EQ(root->DownloadDir, Home() + "Download/");
    EXPECT_TRUE(std::filesystem::is_directory(Home() + "Download"));

    // A path from a damaged data file gets no tree of its own: it falls back the same way.
    for (const std::string& path : {Base() + "/no/such/dl", std::string("relative-dl")}) {
        // Clears away the directory from the round before, so each path starts without a fallback
        // directory in place.
        std::filesystem::remove_all(Home() + "Download");
        blocked.Path = path;
        shares->CheckShares();
        EXPECT_EQ(blocked.Path, Home() + "Download") << path;
    }
    EXPECT_FALSE(std::filesystem::exists(Base() + "/no"));
    EXPECT_FALSE(std::filesystem::exists("relative-dl"));
}

TEST_F(SharesTest, NoPossibleDownloadDirectoryEndsTheProgram) {
    // This style runs the test program again for the child and repeats the test up to the exit,
    // instead of only forking a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile("blocker", 1);
    Branches.shares->AddChild(new TShare(Base() + "/blocker/dl", true, true));
    // A driver of its own whose home also lies below the plain file, so the fallback directory
    // fails as well and no choice is left.
    tDPTShare blockedHome(Base() + "/blocker/home/");
    UserIO = nullptr; // the message goes to stderr
    EXPECT_EXIT(blockedHome.CheckShares(), ::testing::ExitedWithCode(1),
                "Cannot create download directory or .*/blocker/home/Download.Vandrel cannot "
                "start");
}

TEST_F(SharesTest, RecordsSurviveSaveAndLoadAndSetTheDownloadDirectory) {
    TShareLst list;
    list.SortMode = 103;
    list.AddChild(new TShare("/srv/music", true, false));
    list.AddChild(new TShare("/srv/dl", false, true));
    static_cast<TShare*>(list.FirstChild)->FileCount = 9; // not saved
    // Cleared after the shares are in the list, so the value checked at the end can only come from
    // saving and loading.
    root->DownloadDir = "";
    const auto loaded = SaveAndLoad(list);
    EXPECT_EQ(loaded->SortMode, 103);
    ASSERT_EQ(loaded->ChildCount, 2);
    const auto& first = *static_cast<const TShare*>(loaded->FirstChild);
    const auto& second = *static_cast<const TShare*>(loaded->LastChild);
    EXPECT_EQ(first.Path, "/srv/music");
    EXPECT_TRUE(first.ShareSubdirs);
    EXPECT_FALSE(first.DefaultDownloadDir);
    EXPECT_EQ(first.FileCount, 0);
    EXPECT_EQ(second.Path, "/srv/dl");
    EXPECT_FALSE(second.ShareSubdirs);
    EXPECT_TRUE(second.DefaultDownloadDir);
    EXPECT_EQ(root->DownloadDir, "/srv/dl/");
}

TEST_F(SharesTest, NewHomeSharesItsDownloadDirectory) {
    root->DownloadDir = Home() + "Download/";
    TShare* share = AddDefaultShare(*root, *Branches.shares);
    EXPECT_EQ(share->Path, Home() + "Download");
    EXPECT_TRUE(share->ShareSubdirs);
    EXPECT_TRUE(share->DefaultDownloadDir);
    EXPECT_EQ(root->DownloadDir, Home() + "Download/");
}

TEST_F(SharesTest, PresentationOfTheListAndItsShares) {
    std::filesystem::create_directories(Music());
    TShare& music = Share(Music(), true, true);
    music.FileCount = 1234;
    music.TotalSize = 1048576 * 3;
    Branches.shares->FileCount = 1234;
    Branches.shares->TotalSize = 1048576 * 3;
    int style = 0;
    const TShareLst& list = *Branches.shares;
    EXPECT_EQ(list.GetColumnHeader(0).caption, "Path");
    EXPECT_TRUE(list.GetColumnHeader(2).rightAligned);
    EXPECT_EQ(list.GetDetailCell(0, 0, style), "Shares");
    EXPECT_EQ(style, StyleBold);
    // The arguments are column, then row: row 1 holds the number of files, row 2 the size, with
    // its unit in a column of its own. Thousands are set apart by a space.
    EXPECT_EQ(list.GetDetailCell(1, 1, style), "1 234");
    EXPECT_EQ(list.GetDetailCell(1, 2, style), "3.0");
    EXPECT_EQ(list.GetDetailCell(2, 2, style), " MB");
    EXPECT_FALSE(list.IsDetailColLeftAligned(1));
    EXPECT_EQ(music.GetTitle(), "Share - " + Music());
    EXPECT_EQ(music.GetCellText(1), "Yes");
    EXPECT_EQ(music.GetCellText(2), "1 234");
    EXPECT_EQ(music.GetCellText(3), "3.0 MB");
    EXPECT_EQ(music.GetDetailCell(1, 4, style), "This is the default downloaddirectory");
    EXPECT_EQ(music.GetDetailCell(0, 0, style), "Share subdirs");
}

TEST_F(SharesTest, ControlCommandsNameSharesByIdsThatOutliveRemovals) {
    std::filesystem::create_directories(Music());
    std::filesystem::create_directories(Base() + "/Other");
    const ShareCommandResult first = AddShareCommand(Music(), true, false);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.number, 1);
    EXPECT_TRUE(Branches.shares->DefaultShare() != nullptr) << "the first share is the default";
    // The last path is absolute but leads to a directory that doesn't exist. Refusals use up no
    // id, since the next share accepted gets 2.
    for (const std::string& refused :
         {std::string("relative/dir"), Base() + "/missing", Music() + "/../Music/../none"}) {
        EXPECT_EQ(AddShareCommand(refused, true, false).error,
                  "The path must be the absolute path of an existing directory")
            << refused;
    }
    std::ofstream(Base() + "/plain.txt") << "x";
    EXPECT_NE(AddShareCommand(Base() + "/plain.txt", true, false).error, "") << "a plain file";
    EXPECT_EQ(AddShareCommand(Base() + "/Other", false, false).number, 2);
    const std::vector<ShareRow> rows = ShareRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].defaultDownloadDir);
    EXPECT_FALSE(rows[1].shareSubdirs);

    // An empty path is not judged by the rule for new paths above; the command goes through and
    // changes the other settings.
    EXPECT_EQ(ModifyShareCommand(2, "", true, false).error, "");
    EXPECT_TRUE(ShareRows()[1].shareSubdirs);
    EXPECT_EQ(ModifyShareCommand(2, Music(), {}, false).error.substr(0, 22),
              "You already share this");
    EXPECT_EQ(ModifyShareCommand(9, "", {}, false).error, "no share 9");
    EXPECT_EQ(RemoveShareCommand(2), "");
    EXPECT_EQ(RemoveShareCommand(1).substr(0, 6), "Cannot");
    EXPECT_EQ(ShareRows().size(), 1u);
    // The id is not passed on to another share once its own is gone, so a late command can't hit
    // the wrong one.
    EXPECT_EQ(RemoveShareCommand(2), "no share 2");

    std::filesystem::create_directories(Base() + "/Third");
    EXPECT_EQ(AddShareCommand(Base() + "/Third", true, false).number, 3) << "2 is not given again";
    // The rows now hold ids 1 and 3, so an id is not a position in the list and has to be read
    // from its row.
    EXPECT_EQ(ShareRows()[0].id, 1);
    EXPECT_EQ(ModifyShareCommand(3, "", false, false).number, 3);
}
