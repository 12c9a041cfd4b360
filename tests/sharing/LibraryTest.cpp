// The file library: adding files, their indexes, the checks against the disk, records,
// sorting and grouping, and the user's operations on a file.
#include "SharingFixture.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSortSharedFiles.h"
#include "sharing/LibraryHooks.h"
#include "sharing/SharingRows.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// Fixture of the library tests: drivers started, one shared directory on disk and an empty
// library. The members of the base class, such as shares, library and Branches, are live as soon
// as the constructor returns, so a test can add files with its first statement.
class LibraryTest : public SharingTest {
protected:
    LibraryTest() {
        StartDrivers();
        std::filesystem::create_directories(Music());
        music = &Share(Music());
    }
    // The listeners are global and may capture locals of a test body by reference. Those locals
    // are gone once the body returns, so the listeners are dropped here, before the base
    // destructor runs.
    ~LibraryTest() override { LibraryListeners = {}; }

    // Adds a share and empties the list of pending files, so that a later HandOverPending brings
    // in just what the test itself has had enumerated.
    TShare& Share(const std::string& path) {
        TShare* added = nullptr;
        shares->AddShare(path, true, false, &added);
        Branches.shares->PendingFiles.clear();
        return *added;
    }

    std::string Music() const { return Base() + "/Music"; }

    // A file in Music, added to the library; its index.
    uint32_t Add(const std::string& relative, size_t size, const std::string& hash = "") {
        // The last argument 0 means that no index was reserved and the library takes the next
        // number. A result of 0 means that no new record was made. WriteFile dates its files about
        // a minute back, so they count as settled and enter at once.
        return library->AddFile(WriteFile("Music/" + relative, size), hash, 0);
    }

    // The file names in the present order of the list, which lets the tests check contents and
    // sorting with one comparison.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        Branches.library->ForEachFileName([&](std::string_view name) { names.emplace_back(name); });
        return names;
    }

    TShare* music = nullptr;
};
} // namespace

// After the rename on disk the old spelling no longer exists, so the new one is taken for the same
// file: the record keeps its index and counter and takes over path, name, extension and hash. The
// next test is the counterpart, where both spellings exist.
TEST_F(LibraryTest, PathFoundAgainInOtherLetterCaseKeepsItsIndex) {
    const uint32_t index = Add("song.mp3", 300, "");
    ASSERT_EQ(index, 1u);
    TSharedFile& file = *File(Music() + "/song.mp3");
    file.UploadedBytes = 77;
    // Path, size and date are unchanged, so the call returns 0 and even the hash passed with it is
    // ignored.
    EXPECT_EQ(library->AddFile(Music() + "/song.mp3", "HASH", 0), 0u) << "known: nothing changes";
    EXPECT_EQ(file.Hash(), "");

    std::filesystem::rename(Music() + "/song.mp3", Music() + "/Song.MP3");
    const std::string hash(32, 'A');
    EXPECT_EQ(library->AddFile(Music() + "/Song.MP3", hash, 0), index);
    EXPECT_EQ(Branches.library->ChildCount, 1);
    EXPECT_EQ(file.FullPath(), Music() + "/Song.MP3");
    EXPECT_EQ(file.FileName(), "Song.MP3");
    EXPECT_EQ(file.Ext(), ".MP3");
    EXPECT_EQ(file.AddedName(), "song.mp3");
    EXPECT_EQ(file.Hash(), hash);
    EXPECT_EQ(file.UploadedBytes, 77);
    EXPECT_EQ(File(Music() + "/SONG.mp3"), &file);
    EXPECT_EQ(music->FileCount, 1) << "counted once";
}

// Needs a file system that tells letter case apart; otherwise the second file would overwrite the
// first. An exact spelling finds its own record here, although a lookup may also match in another
// case when a single file is there.
TEST_F(LibraryTest, TwoFilesWhoseNamesDifferInCaseOnlyAreTwoFiles) {
    const uint32_t lower = Add("twin.mp3", 10, "");
    const uint32_t upper = Add("TWIN.mp3", 20, "");
    EXPECT_EQ(lower, 1u);
    EXPECT_EQ(upper, 2u);
    // The hash serves as a mark: if the rescan replaced the record instead of leaving it alone,
    // the hash would be lost.
    File(Music() + "/twin.mp3")->SetHash(std::string(32, 'C'));
    shares->EnumerateShare(*music);
    HandOverPending();
    EXPECT_EQ(Branches.library->ChildCount, 2) << "a rescan adds neither again";
    EXPECT_EQ(File(Music() + "/twin.mp3")->FileIndex, lower);
    EXPECT_EQ(File(Music() + "/twin.mp3")->Hash(), std::string(32, 'C'));
    EXPECT_EQ(File(Music() + "/TWIN.mp3")->FileSize, 20);
}

TEST_F(LibraryTest, EmptyAndMissingFilesNeverEnter) {
    EXPECT_EQ(Add("empty.mp3", 0), 0u);
    EXPECT_EQ(library->AddFile(Music() + "/missing.mp3", "", 0), 0u);
    EXPECT_EQ(Branches.library->ChildCount, 0);
    // NextIndex holds the last number given out, not the next one: it is 0 while nothing has
    // entered, and the first file gets 1.
    EXPECT_EQ(Branches.library->NextIndex, 0) << "no index spent on them";
}

TEST_F(LibraryTest, IndexesAreNeverReused) {
    EXPECT_EQ(Add("a.mp3", 10), 1u);
    EXPECT_EQ(Add("b.mp3", 10), 2u);
    // Deleting a record takes it off the list by itself. Its number 2 stays spent, so the next
    // file gets 3.
    delete File(Music() + "/b.mp3");
    EXPECT_EQ(Add("c.mp3", 10), 3u);
    EXPECT_EQ(library->AllocateIndex(), 4u); // a download reserves one
    // A nonzero last argument is an index reserved earlier. The file enters under it and no
    // further number is used up, which is why the counter below still reads 4.
    EXPECT_EQ(library->AddFile(WriteFile("Music/done.mp3", 10), "", 4), 4u);
    EXPECT_EQ(File(Music() + "/done.mp3")->FileIndex, 4u);
    EXPECT_EQ(library->FindFileByIndex(4), File(Music() + "/done.mp3"));
    EXPECT_EQ(library->FindFileByIndex(2), nullptr);

    const auto loaded = SaveAndLoad(*Branches.library);
    EXPECT_EQ(loaded->NextIndex, 4);
    // Carries the saved counter over into the live list, as a restart would. With 4 as the last
    // number given, the next file must get 5, or indexes of the earlier run could come back.
    Branches.library->NextIndex = loaded->NextIndex;
    EXPECT_EQ(Add("d.mp3", 10), 5u);
}

// Saves the list and loads it into a second one, then compares field by field. The date and the
// owning share are not restored by loading; the start-up test further down shows how they are
// filled in.
TEST_F(LibraryTest, RecordsSurviveSaveAndLoad) {
    Add("a.mp3", 10, std::string(32, 'B'));
    TSharedFile& file = *File(Music() + "/a.mp3");
    file.UploadedBytes = 123;
    file.Reserved = 0;
    Branches.library->SortMode = 21345;
    Branches.library->UseRecycleBin = false;
    Branches.library->ConfirmDelete = true;

    const auto loaded = SaveAndLoad(*Branches.library);
    EXPECT_EQ(loaded->SortMode, 21345);
    EXPECT_FALSE(loaded->UseRecycleBin);
    EXPECT_TRUE(loaded->ConfirmDelete);
    ASSERT_EQ(loaded->ChildCount, 1);
    const auto& copy = *static_cast<const TSharedFile*>(loaded->FirstChild);
    EXPECT_EQ(copy.AddedName(), "a.mp3");
    EXPECT_EQ(copy.FullPath(), file.FullPath());
    EXPECT_EQ(copy.Directory(), Music() + "/");
    EXPECT_EQ(copy.FileSize, 10);
    EXPECT_EQ(copy.FileIndex, 1u);
    EXPECT_EQ(copy.UploadedBytes, 123);
    EXPECT_EQ(copy.Hash(), std::string(32, 'B'));
    EXPECT_EQ(copy.FileDate, 0) << "read from the disk by the checks after the start";
    EXPECT_EQ(copy.OwnerShare, nullptr) << "until the start-up check";
    EXPECT_EQ(loaded->FindByPath(file.FullPath()), &copy);
}

// A record of version 4 ends before the hash. The number 99 stands directly behind it: if the
// loader tried to read a hash, it would eat into that number and the last check would fail.
TEST_F(LibraryTest, FormatFourFilesCarryNoHash) {
    const std::string path = WriteFile("Music/old.mp3", 10);
    TextFile out;
    out.OpenWriteMemory();
    // The key is static state shared by writing and reading. It is kept here and set again before
    // the read, because both passes have to start from the same key.
    const std::string key = TBaseData::NewKey();
    TBaseData::WriteString(out, "old.mp3");
    TBaseData::WriteString(out, path);
    TBaseData::WriteInteger(out, 10);
    TBaseData::WriteInteger(out, 7);
    TBaseData::WriteInteger(out, 0);
    TBaseData::WriteCardinal(out, 0);
    TBaseData::WriteInteger(out, 99); // the next record's first field
    out.Close();
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    // The loader decides by this version whether a hash follows, so it has to be set before
    // LoadFromFile.
    root->DataFileVersion = 4;
    TSharedFile file;
    file.LoadFromFile(in);
    EXPECT_EQ(file.FileIndex, 7u);
    EXPECT_EQ(file.Hash(), "");
    EXPECT_EQ(TBaseData::ReadInteger(in), 99);
}

// Records of earlier runs hold any texts: each comes back as it was read.
TEST_F(LibraryTest, ARecordSavesTheTextsItWasLoadedWith) {
    struct Case {
        const char* added;
        const char* path;
        const char* hash;
        const char* name;
        const char* directory;
        const char* ext;
    };
    const std::string upper = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
    const std::string lower = "vgmt4nsha2awvor6evyxqugcnsonbwe5";
    // The hashes cover 32 characters in capitals, the same in small letters, free text, none at
    // all, 31 characters, and 32 with another last character. The paths cover the splitting: the
    // extension starts at the last dot, so "new.name.ogg" gives ".ogg" and ".hidden" is all
    // extension; "bare" has no directory and "/m/dir/" no name.
    const Case cases[] = {
        {"song.mp3", "/m/song.mp3", upper.c_str(), "song.mp3", "/m/", ".mp3"},
        {"old name.mp3", "/m/a/new.name.ogg", lower.c_str(), "new.name.ogg", "/m/a/", ".ogg"},
        {"", "/m/.hidden", "not a hash", ".hidden", "/m/", ".hidden"},
        {"x", "bare", "", "bare", "", ""},
        {"README", "/m/README", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE", "README", "/m/", ""},
        {"tail", "/m/dir/", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE1", "", "/m/dir/", ""},
    };
    // The fields of a record, as a reader of the data file sees them.
    const auto fields = [](const std::string& bytes, const std::string& key) {
        TextFile in;
        in.OpenReadMemory(bytes);
        TBaseData::SetKey(key);
        // The elements of a braced list are evaluated from left to right, so the added name is
        // read before the path. As arguments of an ordinary call the two reads could run in either
        // order.
        std::vector<std::string> read{TBaseData::ReadString(in), TBaseData::ReadString(in)};
        for (int i = 0; i < 3; ++i)
            read.push_back(std::to_string(TBaseData::ReadInteger(in)));
        read.push_back(std::to_string(TBaseData::ReadCardinal(in)));
        read.push_back(TBaseData::ReadString(in));
        return read;
    };
    for (const Case& c : cases) {
        TextFile out;
        out.OpenWriteMemory();
        const std::string key = TBaseData::NewKey();
        TBaseData::WriteString(out, c.added);
        TBaseData::WriteString(out, c.path);
        TBaseData::WriteInteger(out, 10);
        TBaseData::WriteInteger(out, 7);
        TBaseData::WriteInteger(out, 5);
        TBaseData::WriteCardinal(out, 0);
        TBaseData::WriteString(out, c.hash);
        out.Close();
        const std::string bytes = out.TakeMemory();
        TextFile in;
        in.OpenReadMemory(bytes);
        TBaseData::SetKey(key);
        TSharedFile file;
        file.LoadFromFile(in);
        EXPECT_EQ(file.AddedName(), c.added) << c.path;
        EXPECT_EQ(file.FullPath(), c.path);
        EXPECT_EQ(file.FileName(), c.name) << c.path;
        EXPECT_EQ(file.Directory(), c.directory) << c.path;
        EXPECT_EQ(file.Ext(), c.ext) << c.path;
        EXPECT_EQ(file.Hash(), c.hash) << c.path;
        EXPECT_TRUE(file.HashIs(c.hash)) << c.path;
        TextFile again;
        again.OpenWriteMemory();
        // Saving starts from the same key as the original record, so that one key can read both
        // versions back.
        TBaseData::SetKey(key);
        file.SaveToFile(again);
        again.Close();
        // Compares the fields as read back, not the raw bytes, so the test does not depend on how
        // the writer encodes them.
        EXPECT_EQ(fields(again.TakeMemory(), key), fields(bytes, key)) << c.path;
    }
}

// Lookup by hash is exact, including letter case, and also works for texts that do not have the
// form of a hash. The second half moves hashes between files to show that the lookup follows
// SetHash and the removal of a file.
TEST_F(LibraryTest, HashesAreFoundInTheFormTheyWereGiven) {
    const std::string upper = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
    const std::string lower = "vgmt4nsha2awvor6evyxqugcnsonbwe5";
    Add("a.mp3", 10, upper);
    Add("b.mp3", 10, lower);
    Add("c.mp3", 10, "not a hash");
    TSharedFileLst& list = *Branches.library;
    EXPECT_EQ(list.FindFileByHash(upper), File(Music() + "/a.mp3"));
    EXPECT_EQ(list.FindFileByHash(lower), File(Music() + "/b.mp3"));
    EXPECT_EQ(list.FindFileByHash("not a hash"), File(Music() + "/c.mp3"));
    EXPECT_EQ(list.FindFileByHash("3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"), nullptr);
    EXPECT_FALSE(File(Music() + "/a.mp3")->HashIs(lower));

    File(Music() + "/a.mp3")->SetHash("3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
    // File a gave this hash up one line earlier, so from here on it must lead to c alone. Were the
    // old entry of a left behind, the lookup could still return a.
    File(Music() + "/c.mp3")->SetHash(upper);
    EXPECT_EQ(list.FindFileByHash("3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"), File(Music() + "/a.mp3"));
    EXPECT_EQ(list.FindFileByHash(upper), File(Music() + "/c.mp3"));
    EXPECT_EQ(list.FindFileByHash("not a hash"), nullptr);
    delete File(Music() + "/c.mp3");
    EXPECT_EQ(list.FindFileByHash(upper), nullptr);
}

// Files of one folder share a single directory object that lives as long as some file refers to
// it. The count is global, so the test compares with the value it found at the start.
TEST_F(LibraryTest, TheFilesOfAFolderHoldItsDirectoryOnce) {
    const size_t before = SharedDirectory::HeldCount();
    for (const char* name : {"one.mp3", "two.mp3", "three.mp3"})
        Add(std::string("Album/") + name, 10);
    Add("single.mp3", 10);
    // One for Album, shared by three files, and one for Music itself, held by single.mp3.
    EXPECT_EQ(SharedDirectory::HeldCount(), before + 2);
    TSharedFile& one = *File(Music() + "/Album/one.mp3");
    // Compares addresses, not texts: both files must refer to the same object.
    EXPECT_EQ(&one.Directory(), &File(Music() + "/Album/three.mp3")->Directory());

    // Renamed there and back: the name it came with stays.
    for (const char* name : {"tune.mp3", "one.mp3", "other.mp3"}) {
        // SetFullPath changes the record and its lookup by path, but nothing on disk; no file is
        // renamed here. AddedName keeps the first name through every step.
        one.SetFullPath(Music() + "/Album/" + name);
        EXPECT_EQ(one.FileName(), name);
        EXPECT_EQ(one.AddedName(), "one.mp3");
    }
    one.SetFullPath(Music() + "/Elsewhere/one.mp3");
    EXPECT_EQ(File(Music() + "/Elsewhere/one.mp3"), &one);
    // Music, Album and now Elsewhere. Album is still held by the two files left in it, and goes
    // when they are deleted below, which leaves two.
    EXPECT_EQ(SharedDirectory::HeldCount(), before + 3);
    for (const char* name : {"two.mp3", "three.mp3"})
        delete File(Music() + "/Album/" + name);
    EXPECT_EQ(SharedDirectory::HeldCount(), before + 2) << "the last file took the folder along";
}

// The start-up check works in two stages. CheckLibrary drops records that lie in no share and
// counts the rest again without looking for them on disk; CheckRandomFile then works through the
// unchecked files and removes those that have vanished.
TEST_F(LibraryTest, StartupCheckDropsGoneAndOwnerlessFilesAndRecounts) {
    Add("keep.mp3", 40);
    Add("gone.mp3", 50);
    const std::string outside = WriteFile("Elsewhere/x.mp3", 60);
    // This record is put into the list directly, past AddFile, because its path lies outside the
    // share.
    auto* stray = new TSharedFile;
    stray->SetFullPath(outside);
    stray->FileSize = 60;
    Branches.library->AddChild(stray);
    std::filesystem::remove(Music() + "/gone.mp3");
    // A wrong count on purpose: 2 below proves that the files were counted afresh and not adjusted
    // from the old value.
    music->FileCount = 99;

    File(Music() + "/keep.mp3")->FileDate = 0; // as loaded

    library->CheckLibrary();
    EXPECT_EQ(Names(), (std::vector<std::string>{"gone.mp3", "keep.mp3"}))
        << "the disk is checked after the start";
    EXPECT_EQ(Branches.library->UncheckedCount(), 2u);
    // Both files are still unchecked, but a file can be withheld before its check: the one missing
    // on disk may not be offered, the existing one may.
    EXPECT_FALSE(Branches.library->MayOffer(*File(Music() + "/gone.mp3")));
    EXPECT_TRUE(Branches.library->MayOffer(*File(Music() + "/keep.mp3")));
    EXPECT_EQ(music->FileCount, 2);

    // A single call settles both waiting files: gone.mp3 leaves, keep.mp3 gets its date, and the
    // totals drop to one file of 40 bytes.
    library->CheckRandomFile();
    EXPECT_EQ(Branches.library->UncheckedCount(), 0u);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.mp3"});
    EXPECT_EQ(File(Music() + "/keep.mp3")->OwnerShare, music);
    // WriteFile sets the date a minute back; the five seconds allow for the running time of the
    // test.
    EXPECT_NEAR(File(Music() + "/keep.mp3")->FileDate, Now() - 60 * Clock::OneSecond,
                5 * Clock::OneSecond)
        << "read from the disk";
    EXPECT_EQ(music->FileCount, 1);
    EXPECT_EQ(music->TotalSize, 40);
    EXPECT_EQ(Branches.shares->FileCount, 1);
    EXPECT_EQ(Branches.shares->TotalSize, 40);
}

// The digits of SortMode name the criteria in order of weight: 1 path, 2 file name, 3 date, 4
// size, 5 extension. The first digit also decides the groups.
TEST_F(LibraryTest, SortModesAndSizeGroups) {
    const int32_t MB = 1048576;
    // Sizes: two in "0 - 500 KB", one in "1 - 5 MB", one in "> 500 MB" is too large for a
    // test directory, so the big class is "10 - 25 MB".
    Add("b.mp3", 1000);
    Add("a.ogg", 2 * MB);
    Add("z/c.mp3", 2000);
    Add("d.avi", 11 * MB);
    TSharedFileLst& list = *Branches.library;
    // Path first: the three files directly in Music come in order of name, then the one in
    // Music/z.
    list.SortMode = 12345;
    list.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.ogg", "b.mp3", "d.avi", "c.mp3"}));
    EXPECT_EQ(list.FirstChild->GetGroupKey(), Music());

    list.SortMode = 42135;
    list.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"d.avi", "a.ogg", "c.mp3", "b.mp3"}))
        << "largest first";
    std::vector<std::string> tree;
    // One child per group is shown in the tree and carries the group's caption, so four files in
    // three size classes give three entries.
    for (const TData* c = list.FirstChild; c; c = c->Next)
        if (c->IsShownInTree()) tree.push_back(c->GetCaption());
    EXPECT_EQ(tree, (std::vector<std::string>{"10 - 25 MB", "1 - 5 MB", "0 - 500 KB"}));
    const TData* small = list.LastChild;
    EXPECT_EQ(small->GetGroupCaption(3), "2 Files");
    // The group holds the files of 1000 and 2000 bytes: 3000 / 1024 is 2.93, shown as 2.9.
    EXPECT_EQ(small->GetGroupCaption(2), "2.9 Kb");
    EXPECT_EQ(small->GetGroupCaption(1), "");

    const struct {
        int mode;
        const char* first;
    } groups[] = {{21345, "A"}, {51234, ".AVI"}, {0, ""}};
    for (const auto& g : groups) {
        list.SortMode = g.mode;
        list.Sort();
        EXPECT_EQ(list.FirstChild->GetGroupKey(), g.first) << g.mode;
    }
    // The group key is worked out from the current mode when asked for, so no sort is needed. All
    // the files were written with about the same date, and whichever is first will do.
    list.SortMode = 31245;
    EXPECT_EQ(list.FirstChild->GetGroupKey(), ShortDateText(Now()));

    // The upload chart's orders put the smaller value first.
    File(Music() + "/b.mp3")->UploadedBytes = 5000;
    File(Music() + "/d.avi")->UploadedBytes = 5000;
    // Orders by uploaded bytes. b.mp3 and d.avi tie at 5000 in the same directory, so the name
    // decides and d.avi comes last.
    list.SortMode = 80;
    list.Sort();
    EXPECT_EQ(Names().back(), "d.avi") << "ties by directory, then name";
    // Orders by uploads in relation to size: b.mp3 has 5000 / 1000 = 5, while d.avi with its 11 MB
    // stays far below 1.
    list.SortMode = 81;
    list.Sort();
    EXPECT_EQ(Names().back(), "b.mp3") << "uploaded five times its size";
}

TEST_F(LibraryTest, DeleteAsksWhenToldAndRemovesTheFile) {
    Add("a.mp3", 10);
    Add("b.mp3", 20);
    TSharedFileLst& list = *Branches.library;
    // Without the recycle bin the question warns of a permanent deletion, and the test leaves
    // nothing behind in the user's bin.
    list.UseRecycleBin = false;
    TSharedFile& a = *File(Music() + "/a.mp3");
    library->DeleteSharedFile(a); // answered "no"
    EXPECT_EQ(io.Last().caption, "Confirm delete file");
    EXPECT_EQ(io.Last().title, "Do you want to delete this file\ra.mp3");
    EXPECT_EQ(io.Last().explanation, Music() + "/\ra.mp3\rThe file will be permananently deleted");
    EXPECT_TRUE(std::filesystem::exists(Music() + "/a.mp3"));

    list.ConfirmDelete = false;
    // The table runs scheduled work at its ClockTick. It exists before the deletion and stays in
    // scope until the tick at the end of the test.
    tDPTBackground table{ProcessHandlers{}};
    const size_t asked = io.shown.size();
    // The record leaves the list with this call, so the checks after it look at the disk, the
    // names and the totals, and no longer at a.
    library->DeleteSharedFile(a);
    EXPECT_EQ(io.shown.size(), asked) << "no question";
    EXPECT_FALSE(std::filesystem::exists(Music() + "/a.mp3"));
    EXPECT_EQ(Names(), std::vector<std::string>{"b.mp3"});
    EXPECT_EQ(music->FileCount, 1);
    EXPECT_EQ(music->TotalSize, 20);
    // No check follows: work left over from the deletion only has to run without touching the
    // removed file.
    table.ClockTick();
}

TEST_F(LibraryTest, RenameKeepsTheExtensionAndTheIndex) {
    const uint32_t index = Add("song.mp3", 10);
    Add("taken.mp3", 10);
    TSharedFile& song = *File(Music() + "/song.mp3");
    TFrameRenameSharedFile frame(song);
    EXPECT_EQ(frame.Caption(), "Rename file " + Music() + "/song.mp3");
    EXPECT_EQ(frame.EdNewName, "song");

    // Three ways to fail: taken.mp3 exists once the extension is added, blanks leave an empty
    // name, and "../up" would lead out of the directory. Each gives exactly one message, and the
    // form stays usable for the next attempt.
    for (const char* bad : {"taken", "  ", "../up"}) {
        io.shown.clear();
        frame.EdNewName = bad;
        EXPECT_FALSE(frame.Accept()) << bad;
        ASSERT_EQ(io.shown.size(), 1u);
        EXPECT_EQ(io.Last().caption, "Could not rename");
        EXPECT_EQ(io.Last().title, "It was not possible to rename this file");
        EXPECT_EQ(io.Last().explanation, "The name already exists or is invalid.");
    }
    const uint64_t version = Branches.library->LibraryVersion();
    // Surrounding blanks are cut off and the extension is put back, so " tune " becomes tune.mp3.
    frame.EdNewName = " tune ";
    EXPECT_TRUE(frame.Accept());
    EXPECT_EQ(song.FullPath(), Music() + "/tune.mp3");
    EXPECT_TRUE(std::filesystem::exists(Music() + "/tune.mp3"));
    EXPECT_EQ(song.AddedName(), "song.mp3");
    EXPECT_EQ(song.FileIndex, index);
    EXPECT_EQ(File(Music() + "/tune.mp3"), &song);
    EXPECT_EQ(File(Music() + "/song.mp3"), nullptr);
    EXPECT_GT(Branches.library->LibraryVersion(), version);
}

TEST_F(LibraryTest, MoveStaysInsideTheSharesAndKeepsTheRecord) {
    std::filesystem::create_directories(Music() + "/Rock/Live");
    std::filesystem::create_directories(Music() + "/.hidden");
    const uint32_t index = Add("song.mp3", 10);
    WriteFile("Music/Rock/song.mp3", 5); // a namesake, not in the library
    TSharedFile& song = *File(Music() + "/song.mp3");

    TFrameMoveSharedFile frame(song);
    EXPECT_EQ(frame.Caption(), "Move file " + Music() + "/song.mp3");
    EXPECT_EQ(frame.lblFrom, Music());
    EXPECT_EQ(frame.lblTo, Music());
    ASSERT_EQ(frame.TreeView.size(), 1u);
    EXPECT_EQ(frame.TreeView[0].caption, Music());
    ASSERT_EQ(frame.TreeView[0].children.size(), 1u) << "names beginning with '.' are skipped";
    EXPECT_EQ(frame.TreeView[0].children[0].directory, Music() + "/Rock");
    EXPECT_EQ(frame.TreeView[0].children[0].children[0].caption, "Live");

    // The form starts with the file's own directory selected, so accepting it unchanged is
    // refused.
    EXPECT_FALSE(frame.Accept());
    EXPECT_EQ(io.Last().title, "Cannot move to the same position");

    // The slash at the end is dropped: the messages below name the folder without it. The move
    // fails because of the namesake on disk, although the library does not know that file.
    frame.SelectFolder(Music() + "/Rock/");
    EXPECT_FALSE(frame.Accept());
    EXPECT_EQ(io.Last().caption, "Could not move file");
    EXPECT_EQ(io.Last().title, "Could not move to \r" + Music() + "/Rock");
    EXPECT_EQ(io.Last().explanation, Music() + "/song.mp3\rCould not be moved to \r" + Music() +
                                         "/Rock\rBecause the filename already exists there.");

    frame.SelectFolder(Music() + "/Rock/Live");
    EXPECT_TRUE(frame.Accept());
    EXPECT_EQ(song.FullPath(), Music() + "/Rock/Live/song.mp3");
    EXPECT_TRUE(std::filesystem::exists(song.FullPath()));
    EXPECT_EQ(song.FileIndex, index);
    EXPECT_EQ(song.OwnerShare, music);
    EXPECT_EQ(music->FileCount, 1);
    EXPECT_EQ(Branches.library->LastMoveDir, Music() + "/Rock/Live");
    EXPECT_EQ(TFrameMoveSharedFile(song).lblTo, Music() + "/Rock/Live");

    // With the file gone from disk, the target is free and the move still fails. This reaches the
    // general message, not the one about an existing name; only part of its text is compared.
    std::filesystem::remove(song.FullPath());
    TFrameMoveSharedFile again(song);
    again.SelectFolder(Music());
    EXPECT_FALSE(again.Accept());
    EXPECT_NE(io.Last().explanation.find("Perhaps the disk is full, or readonly,\ror the file is "
                                         "deleted using another program."),
              std::string::npos);
}

TEST_F(LibraryTest, SortAndSettingsForms) {
    TFrameSortSharedFiles frame(42135);
    EXPECT_EQ(frame.ListBox,
              (std::vector<std::string>{"Size", "Filename", "Path", "Date/time", "Extention"}));
    frame.selected = 0;
    frame.MoveUp(); // nothing above the first
    // Size moves from first to third place and the selection moves with it: 42135 becomes 24135,
    // then 21435.
    frame.MoveDown();
    frame.MoveDown();
    EXPECT_EQ(frame.selected, 2);
    EXPECT_EQ(frame.SortMode(), 21435);
    // The digits 1 and 2 are kept, 8 stands for no criterion and is skipped, and the missing 3, 4
    // and 5 are appended.
    EXPECT_EQ(TFrameSortSharedFiles(182).SortMode(), 12345) << "missing criteria follow";

    tDPTBackground table{ProcessHandlers{}};
    // Plays the user: the handler receives each form as it is shown and changes it before it is
    // accepted. The casts tell the two forms apart, so one handler serves both dialogs.
    io.fill = [](EditFrame& form) {
        if (auto* sort = dynamic_cast<TFrameSortSharedFiles*>(&form)) {
            sort->selected = 1;
            sort->MoveUp();
        }
        if (auto* options = dynamic_cast<TFrameOptionsFileLibrary*>(&form)) {
            options->cbVerifyDelete = false;
            options->cbRecycleBin = false;
        }
    };
    library->SortLibraryDialog();
    EXPECT_TRUE(io.shown.empty()) << "shown at the next clock tick";
    table.ClockTick();
    EXPECT_EQ(io.Last().caption, "Sort");
    // The second entry was moved above the first, which turns 12345 into 21345.
    EXPECT_EQ(Branches.library->SortMode, 21345);

    // Unlike the sort dialog, this one is shown within the call, without a clock tick.
    library->LibrarySettingsDialog();
    EXPECT_EQ(io.Last().caption, "File library Settings");
    EXPECT_FALSE(Branches.library->ConfirmDelete);
    EXPECT_FALSE(Branches.library->UseRecycleBin);
    int style = 0;
    // The brackets mark the leading criterion of mode 21345. The style comes back through the last
    // argument, and each call may change it, so it is checked right after the label it belongs to.
    EXPECT_EQ(Branches.library->GetDetailCell(5, 0, style), "[Filename] Path");
    EXPECT_EQ(Branches.library->GetDetailCell(5, 1, style), "No");
    EXPECT_EQ(Branches.library->GetDetailCell(4, 2, style), "Use recycle bin");
    EXPECT_EQ(style, StyleBold);
}

TEST_F(LibraryTest, FreedFilesAreAnnouncedToTheResponderWhileRunning) {
    tDPTBackground table{ProcessHandlers{}};
    int changes = 0;
    LibraryListeners.LibraryChanged = [&] { ++changes; };
    std::vector<uint32_t> announced;
    LibraryListeners.AnnounceFile = [&](const TSharedFile& f) { announced.push_back(f.FileIndex); };
    Add("a.mp3", 10);
    Add("b.mp3", 10);
    Add("c.mp3", 10);

    TSharedFileLst& list = *Branches.library;
    // Four calls for three files, so the last one wraps round to the first. The cursor then points
    // at the file to be announced next, not at the one just announced.
    for (int i = 0; i < 4; ++i)
        list.AnnounceNextFile();
    EXPECT_EQ(announced, (std::vector<uint32_t>{1, 2, 3, 1})) << "round-robin";
    EXPECT_EQ(list.AnnounceCursor, File(Music() + "/b.mp3"));

    delete File(Music() + "/a.mp3"); // while starting: nobody is told
    EXPECT_EQ(changes, 0);
    ApplicationState = ApplicationStates::Running;
    const uint64_t version = list.LibraryVersion();
    // b.mp3 is the file the cursor points at. Its removal has to clear the cursor, which would
    // otherwise point at freed memory; it also raises the version and, now that the program is
    // running, calls the listener.
    delete File(Music() + "/b.mp3");
    EXPECT_EQ(changes, 1);
    EXPECT_GT(list.LibraryVersion(), version);
    EXPECT_EQ(list.AnnounceCursor, nullptr) << "the file to announce left";
    // With no cursor the announcing begins anew, and c.mp3 with index 3 is the only file left.
    list.AnnounceNextFile();
    EXPECT_EQ(announced.back(), 3u);
    table.ClockTick(); // runs the scheduled repositioning
    EXPECT_EQ(music->FileCount, 1);
}

TEST_F(LibraryTest, UploadCountersAndThePresentationOfAFile) {
    Branches.fileTypes->AddType(1, "Audio", 0, 0, 0)->AddExtension("mp3", true);
    Add("song.mp3", 2000);
    TSharedFileLst& list = *Branches.library;
    const uint64_t version = list.LibraryVersion();
    list.AddUploadedBytes(1, 2500);
    list.AddUploadedBytes(1, 500);
    // There is no file with index 9, so these bytes are dropped and the total stays at 2500 + 500.
    list.AddUploadedBytes(9, 500);
    EXPECT_EQ(list.LibraryVersion(), version) << "uploads change no word";
    EXPECT_EQ(list.TotalUploadedBytes(), 3000);

    const TSharedFile& song = *File(Music() + "/song.mp3");
    int style = 0;
    EXPECT_EQ(song.GetTitle(), "song.mp3");
    EXPECT_EQ(song.GetCellText(0), "song.mp3");
    EXPECT_EQ(song.GetCellText(1), "Audio");
    EXPECT_EQ(song.GetCellText(2), "2.0 Kb");
    EXPECT_EQ(song.GetCellText(3), Music() + "/");
    EXPECT_EQ(song.GetDetailCell(0, 3, style), "Date\\Time");
    EXPECT_EQ(style, StyleBold);
    EXPECT_EQ(song.GetDetailCell(1, 2, style), "2 000 bytes");
    // 3000 bytes uploaded of a file of 2000 are 1.5 times its size; 3000 / 1024 gives the 2.9.
    EXPECT_EQ(song.GetDetailCell(1, 4, style), "1.5 times (2.9 Kb)");
    EXPECT_EQ(list.GetColumnHeader(1).caption, "Type");

    const std::vector<LibraryRow> rows = LibraryRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fileIndex, 1u);
    EXPECT_EQ(rows[0].fileName, "song.mp3");
    EXPECT_EQ(rows[0].fileSize, 2000);
    EXPECT_EQ(rows[0].fullPath, Music() + "/song.mp3");
    EXPECT_EQ(rows[0].uploadedBytes, 3000);
    EXPECT_EQ(rows[0].type, "Audio");
}

TEST_F(LibraryTest, LinkedDirectoriesAreWalkedOnce) {
    WriteFile("Music/Rock/a.mp3", 10);
    // The link leads from inside the share back to its root. Without a record of the directories
    // already visited, the walk would come round again and list a.mp3 a second time under a longer
    // path.
    std::filesystem::create_directory_symlink(Music(), Music() + "/Rock/loop");
    shares->EnumerateShare(*music);
    EXPECT_EQ(Branches.shares->PendingFiles, std::vector<std::string>{Music() + "/Rock/a.mp3"});
}

// Checks that the draw stays even after a removal has rearranged the slots, then that repeated
// random checks find a file that vanished from disk.
TEST_F(LibraryTest, TheRandomCheckDrawsEveryFileAlikeAndDropsAVanishedOne) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"})
        Add(name, 10);
    delete File(Music() + "/b.mp3"); // the last file moves into its slot
    TSharedFileLst& list = *Branches.library;
    constexpr int Draws = 50000;
    std::map<const TSharedFile*, int> drawn;
    for (int i = 0; i < Draws; ++i)
        ++drawn[list.RandomFile()];
    ASSERT_EQ(drawn.size(), 5u);
    for (const auto& [file, count] : drawn) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Parent, &list);
        // Each of the five files should come up about 10000 times. The margin of 500 is more than
        // five standard deviations, roughly 89 each, so an even draw practically never fails.
        EXPECT_NEAR(count, Draws / 5, Draws / 5 / 20) << file->FileName();
    }

    std::filesystem::remove(Music() + "/d.mp3");
    // A call checks a file drawn at random, so it may take several to hit d.mp3. The limit ends
    // the loop if it is never found; with five files a miss in 1000 draws is out of the question.
    for (int step = 0; step < 1000 && File(Music() + "/d.mp3"); ++step)
        library->CheckRandomFile();
    EXPECT_EQ(File(Music() + "/d.mp3"), nullptr);
    EXPECT_EQ(list.ChildCount, 4);
    EXPECT_EQ(music->FileCount, 4);
    EXPECT_EQ(music->TotalSize, 40);
}

// Random adds, removals, renames, changes on disk and reserved indexes, each followed by a
// walk of the list that the lookup by index and the sort order must agree with.
TEST_F(LibraryTest, LookupsByIndexAndTheOrderFollowEveryChangeAndARenumbering) {
    TSharedFileLst& list = *Branches.library;
    // The slow but plain reference: it goes through the list itself and uses no lookup table, so a
    // mistake in the table cannot hide in it.
    const auto walk = [&](uint32_t index) -> TSharedFile* {
        for (TData* c = list.FirstChild; c; c = c->Next)
            if (static_cast<TSharedFile*>(c)->FileIndex == index)
                return static_cast<TSharedFile*>(c);
        return nullptr;
    };
    // The range reaches from 0 to one past the last number given, so both ends, which belong to no
    // file, are tested too. The second loop needs each neighbouring pair in order, which is enough
    // for the whole list.
    const auto agree = [&](int round) {
        for (uint32_t index = 0; index <= uint32_t(list.NextIndex) + 1; ++index)
            ASSERT_EQ(list.FindFileByIndex(index), walk(index)) << round << ", index " << index;
        for (TData* c = list.FirstChild; c && c->Next; c = c->Next)
            ASSERT_TRUE(list.CompareChildren(list.SortMode, c, c->Next)) << round << ": sorted";
    };
    for (int round = 0; round < 300; ++round) {
        // Thirty numbers in two folders make 60 possible names, so over 300 rounds many are met
        // again and exercise the path of a known file with a changed size.
        const std::string name = (Random::Below(2) ? "Sub/" : "") + std::string("f") +
                                 std::to_string(Random::Below(30)) + ".mp3";
        switch (Random::Below(4)) {
        case 0: // new, or known with another size
            Add(name, 10 + Random::Below(100));
            break;
        case 1:
            // On an empty list the draw gives null, and deleting null does nothing. The next case
            // uses the file and therefore has to test for it.
            delete list.RandomFile();
            break;
        case 2:
            if (TSharedFile* file = list.RandomFile()) {
                const std::string target = Music() + "/Renamed/" + std::to_string(round) + ".mp3";
                std::filesystem::create_directories(Music() + "/Renamed");
                std::filesystem::rename(file->FullPath(), target);
                // The disk is changed first, then the record. The new path may belong elsewhere in
                // the sort order, and SetFullPath alone does not move the file there.
                file->SetFullPath(target);
                list.Reposition(file); // as the refresh of a shown list does
            }
            break;
        default: // a completed download under its reserved index
            library->AddFile(WriteFile("Music/done" + std::to_string(round) + ".mp3", 20), "",
                             library->AllocateIndex());
        }
        agree(round);
    }
    // Makes sure that the random run left enough files for the renumbering below to mean
    // something.
    ASSERT_GT(list.ChildCount, 10);

    const int32_t before = list.NextIndex;
    // Modifying a share, even with the same path, takes its files out and has them enter again
    // under new numbers. They are back in the library once the pending files have been handed
    // over.
    shares->ModifyShare(*music, Music(), true, false);
    HandOverPending();
    agree(-1);
    for (TData* c = list.FirstChild; c; c = c->Next)
        EXPECT_GT(static_cast<TSharedFile*>(c)->FileIndex, uint32_t(before)) << "new numbers";
    for (uint32_t index = 1; index <= uint32_t(before); ++index)
        EXPECT_EQ(list.FindFileByIndex(index), nullptr) << index;
}

// The sizes run through 100, 200 and 250 bytes. The program clock is set relative to the file's
// own date, so the test decides whether the file counts as settled without waiting.
TEST_F(LibraryTest, AFileStillBeingWrittenWaitsAndAChangedFileKeepsItsIndex) {
    const std::string path = Music() + "/growing.mp3";
    const auto write = [&](size_t bytes) {
        // The stream is a temporary and closes at the end of the statement, so the date read next
        // is that of the finished write.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
        return FileDateTime(path);
    };
    TSharedFileLst& list = *Branches.library;
    const double first = write(100);
    SetNow(first + Clock::OneSecond);
    EXPECT_EQ(library->AddFile(path, "", 0), 0u);
    EXPECT_EQ(File(path), nullptr) << "held back while something writes it";
    EXPECT_EQ(library->AddFile(path, "", 0), 0u) << "a rescan meanwhile changes nothing";
    EXPECT_EQ(list.NextIndex, 0);
    SetNow(first + 2 * SettleSeconds * Clock::OneSecond);
    // The library is still empty, yet this call also goes through the files held back and adds
    // those that have rested.
    library->CheckRandomFile();
    ASSERT_NE(File(path), nullptr) << "offered once it rested";
    TSharedFile* file = File(path);
    EXPECT_EQ(file->FileIndex, 1u);
    EXPECT_EQ(file->FileSize, 100);

    // Grown again and still being written: out of the library until it rests, then back
    // under its index with its counter.
    file->UploadedBytes = 250;
    file->SetHash(std::string(32, 'H'));
    const double second = write(100);
    SetNow(second + Clock::OneSecond);
    // The size differs from the record and the date is fresh, so the record is taken out and the
    // file held. The old pointer must not be used from here until it is looked up again below.
    library->CheckFile(*file);
    EXPECT_EQ(File(path), nullptr);
    EXPECT_EQ(music->TotalSize, 0);
    SetNow(second + 2 * SettleSeconds * Clock::OneSecond);
    library->CheckRandomFile();
    file = File(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FileIndex, 1u);
    EXPECT_EQ(file->FileSize, 200);
    EXPECT_EQ(file->UploadedBytes, 250);
    EXPECT_EQ(file->AddedName(), "growing.mp3");
    // The index, the counter and the first name outlast the time outside the library; the hash
    // belongs to the old content and is cleared.
    EXPECT_EQ(file->Hash(), "") << "to be computed again";
    EXPECT_EQ(music->TotalSize, 200);

    // Changed long ago (while the node was down, say): the record follows at once.
    file->SetHash(std::string(32, 'H'));
    const double third = write(50);
    SetNow(third + 10 * SettleSeconds * Clock::OneSecond);
    // The result 0 says only that no new record was made. The existing one is updated in place, so
    // the pointer stays valid, and the totals of the share grow with it from 200 to 250.
    EXPECT_EQ(library->AddFile(path, "", 0), 0u);
    EXPECT_EQ(File(path), file);
    EXPECT_EQ(file->FileSize, 250);
    EXPECT_NEAR(file->FileDate, third, Clock::OneSecond / 100);
    EXPECT_EQ(file->Hash(), "");
    EXPECT_EQ(file->FileIndex, 1u);
    EXPECT_EQ(music->TotalSize, 250);
    EXPECT_EQ(Branches.shares->TotalSize, 250);
    EXPECT_EQ(list.FindFileByIndex(1), file);

    std::filesystem::resize_file(path, 0);
    library->CheckFile(*file);
    EXPECT_EQ(File(path), nullptr) << "an emptied file is not shared";
    EXPECT_EQ(music->TotalSize, 0);
}

// A reserved index marks a finished download, which skips the wait. The same path may still be
// held from a rescan, and that entry must later neither add a second record nor overwrite the
// hash.
TEST_F(LibraryTest, ADownloadsFileEntersAtOnceEvenWhileARescanHoldsItBack) {
    const std::string path = Music() + "/done.mp3";
    std::ofstream(path, std::ios::binary) << std::string(300, 'd');
    // The clock stands exactly at the file's date, so the rescan sees a file of age zero and holds
    // it back.
    SetNow(FileDateTime(path));
    EXPECT_EQ(library->AddFile(path, "", 0), 0u) << "found by a rescan, just written";
    const uint32_t reserved = library->AllocateIndex();
    EXPECT_EQ(library->AddFile(path, "HASH", reserved), reserved);
    ASSERT_NE(File(path), nullptr);
    SetNow(FileDateTime(path) + 2 * SettleSeconds * Clock::OneSecond);
    library->CheckRandomFile();
    EXPECT_EQ(Branches.library->ChildCount, 1) << "the held entry finds it there";
    EXPECT_EQ(File(path)->Hash(), "HASH");
}

// While a file is held, its index and counter are kept for its return. Modifying the share has to
// discard them as well, or the file would come back under index 1 with 40 bytes uploaded, unlike
// the other files of that share.
TEST_F(LibraryTest, AHeldFileOfAModifiedShareComesBackUnderANewIndex) {
    const std::string path = WriteFile("Music/held.mp3", 100);
    ASSERT_EQ(library->AddFile(path, "", 0), 1u);
    File(path)->UploadedBytes = 40;
    // Appending changes the size and gives the file a fresh date, so the check below takes it out
    // of the library and holds it.
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    SetNow(FileDateTime(path) + Clock::OneSecond);
    library->CheckFile(*File(path));
    ASSERT_EQ(File(path), nullptr);

    shares->ModifyShare(*music, Music(), true, false);
    SetNow(FileDateTime(path) + 2 * SettleSeconds * Clock::OneSecond);
    library->CheckRandomFile();
    ASSERT_NE(File(path), nullptr);
    EXPECT_EQ(File(path)->FileIndex, 2u) << "a new number, as for every file of the share";
    EXPECT_EQ(File(path)->UploadedBytes, 0);
}
