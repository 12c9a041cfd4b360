// Recent downloads: the cap by oldest completion, the records, entries that follow their
// library file, the user's operations, sorting, what the list shows and the rows of the
// control command.
#include "sharing/SharingFixture.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "downloads/RecentDownloadLst.h"
#include "downloads/RecentDownloadRows.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

// A fixed completion time that the fixture also makes the current time. Tests add small amounts to
// it to put entries in a known order, and such sums stay exact in a double, so stored times can be
// compared with plain equality.
const double T0 = Clock::Encode(2026, 3, 2, 12);

// One button as it was handed to the bar. The handler is kept but not compared, since a
// std::function has no equality between two values.
struct Button {
    std::string caption;
    int id;
    int widthClass;
    std::function<void()> handler;
};

// Takes buttons from both sides into one vector in call order, so a test sees the order in which
// the code under test added them as well as their values.
class RecordingBar : public ButtonBar {
public:
    std::vector<Button> buttons;
    void AddLeft(const std::string& caption, int id, std::function<void()> handler,
                 int widthClass) override {
        buttons.push_back({caption, id, widthClass, std::move(handler)});
    }
    void AddRight(const std::string& caption, int id, std::function<void()> handler,
                  int widthClass) override {
        // The prefix keeps the side visible in the shared vector: a "?" added on the right is
        // recorded as "right ?".
        buttons.push_back({"right " + caption, id, widthClass, std::move(handler)});
    }
};

// Keeps the frame and the labels as text.
class RecordingPanel : public PanelBuilder {
public:
    // One text per control in the order of creation. A control's id is its position here plus one,
    // so 0 remains free as the parent of top-level controls.
    std::vector<std::string> controls;
    int AddLabel(int parent, int left, int top, const std::string& text,
                 const PanelFont&) override {
        // A label reads as parent, position and text, for example "1: 5,2 Here you see ...". The
        // font is not recorded, so a change of font does not fail a comparison.
        return Add(std::to_string(parent) + ": " + Pos(left, top) + " " + text);
    }
    int AddFramedPanel(int parent, int left, int top, int width, int height,
                       uint32_t background) override {
        return Add(std::to_string(parent) + ": panel " + Pos(left, top) + " " +
                   std::to_string(width) + "x" + std::to_string(height) + " " +
                   std::to_string(background));
    }
    // Grids, links and gauges leave just a word, enough to make a panel that should hold only
    // labels differ from the expected list. The setters record nothing.
    int AddTextGrid(int, int, int, int, int, int, int) override { return Add("grid"); }
    void SetGridColumnWidth(int, int, int) override {}
    void SetGridCell(int, int, int, const std::string&) override {}
    int AddLink(int, int, int, const std::string&, const std::string&) override {
        return Add("link");
    }
    int AddGauge(int, int, int, int, int, int) override { return Add("gauge"); }
    void SetGauge(int, int) override {}
    void SetText(int, const std::string&) override {}
    void OnDoubleClick(int, std::function<void()>) override {}
    void SetVisible(int, bool) override {}

private:
    // The size after the push is the new id, so the first control gets 1 and labels placed inside
    // it start with "1:".
    int Add(const std::string& text) {
        controls.push_back(text);
        return int(controls.size());
    }
    static std::string Pos(int left, int top) {
        return std::to_string(left) + "," + std::to_string(top);
    }
};

// Gives each test a shared Download folder on disk and an empty start, plus helpers that read the
// list through its linked children, in the order the list holds them.
class RecentDownloads : public SharingTest {
protected:
    RecentDownloads() {
        StartDrivers();
        SetNow(T0);
        std::filesystem::create_directories(Base() + "/Download");
        shares->AddShare(Base() + "/Download", true, true);
        // Done after the share is added, so that tests begin with no file pending.
        Branches.shares->PendingFiles.clear();
    }

    tRecentDownloadLst& List() { return *Branches.recentDownloads; }
    tRecentDownload& At(int i) {
        TData* c = List().FirstChild;
        while (i-- > 0)
            c = c->Next;
        return static_cast<tRecentDownload&>(*c);
    }
    // Copies the downloaded names, not the current library names. The copy does not follow the
    // list, so it has to be taken again after each change.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (TData* c = List().FirstChild; c; c = c->Next)
            names.push_back(static_cast<tRecentDownload*>(c)->FileName);
        return names;
    }
    // A downloaded file in the library; its entry.
    tRecentDownload& Downloaded(const std::string& name) {
        // The index that the library returns is what ties the entry to its file. Size and hash are
        // given alike on both sides.
        const uint32_t index = library->AddFile(WriteFile("Download/" + name, 5000), "H", 0);
        List().AddRecentDownload(name, 5000, "H", int32_t(index), T0);
        // Relies on a new entry being appended and on the list being below its cap; in a full list
        // an entry as old as T0 could be the one that is dropped.
        return static_cast<tRecentDownload&>(*List().LastChild);
    }
};

TEST_F(RecentDownloads, AboveThreeHundredTheOldestCompletionGoes) {
    // 37 and 300 share no factor, so i * 37 % 300 gives each offset from 0 to 299 exactly once: f0
    // gets 0, f1 gets 37, f9 gets 33. Completion times are therefore unique and f0 alone is the
    // oldest, though not because of its place in the list.
    for (int i = 0; i < 300; ++i) // completed in a scrambled order
        List().AddRecentDownload("f" + std::to_string(i), i, "", 0, T0 + (i * 37 % 300));
    ASSERT_EQ(List().ChildCount, 300);
    List().AddRecentDownload("new", 1, "", 0, T0 + 1000);
    EXPECT_EQ(List().ChildCount, 300);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "f0"), 0) << "f0 was completed first";
    EXPECT_EQ(names.back(), "new");

    // An addition older than every entry goes at once; the same file twice is kept twice.
    List().AddRecentDownload("ancient", 1, "", 0, T0 - 1);
    // A kept entry would stand at the back, so finding "new" there shows that "ancient" was
    // dropped. The oldest entry it competed with was completed at T0 + 1.
    EXPECT_EQ(Names().back(), "new");
    // This addition is newer than all others, so the oldest one left makes room: f73, as 73 * 37 =
    // 2701 leaves 1. Both entries called "new" stay.
    List().AddRecentDownload("new", 1, "", 0, T0 + 1001);
    const std::vector<std::string> after = Names();
    EXPECT_EQ(std::count(after.begin(), after.end(), "new"), 2);
}

TEST_F(RecentDownloads, RecordsComeBackAsTheyWereSaved) {
    List().SortMode = 105;
    List().AddRecentDownload("song.mp3", 4000000, "HASHHASH", 17, T0);
    // Covers the edge values of a record: an empty hash, library index 0 and a time with a
    // fraction.
    List().AddRecentDownload("movie.avi", 700000000, "", 0, T0 + 0.5);
    auto loaded = SaveAndLoad(List());
    EXPECT_EQ(loaded->SortMode, 105);
    ASSERT_EQ(loaded->ChildCount, 2);
    const auto& a = static_cast<const tRecentDownload&>(*loaded->FirstChild);
    EXPECT_EQ(a.FileName, "song.mp3");
    EXPECT_EQ(a.FileSize, 4000000);
    EXPECT_EQ(a.CompletedAt, T0);
    EXPECT_EQ(a.LibraryIndex, 17);
    EXPECT_EQ(a.Hash, "HASHHASH");
    const auto& b = static_cast<const tRecentDownload&>(*loaded->LastChild);
    EXPECT_EQ(b.FileName, "movie.avi");
    EXPECT_EQ(b.CompletedAt, T0 + 0.5);
    EXPECT_EQ(b.Hash, "");
}

TEST_F(RecentDownloads, FilesOfFormatFourHaveNoHash) {
    TextFile out;
    out.OpenWriteMemory();
    // The key that the record is written under is kept, because the reader needs the same one set
    // before it can load the text.
    const std::string key = TBaseData::NewKey();
    TBaseData::WriteString(out, "old.mp3");
    TBaseData::WriteInteger(out, 1234);
    TBaseData::WriteDateTime(out, T0);
    TBaseData::WriteInteger(out, 9);
    TBaseData::WriteInteger(out, 777); // what follows the record
    out.Close();
    // Has to be set before the load, as the record itself carries no version: the loader goes by
    // this value to know that no hash follows the library index.
    root->DataFileVersion = 4;
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    tRecentDownload entry;
    entry.LoadFromFile(in);
    EXPECT_EQ(entry.FileName, "old.mp3");
    EXPECT_EQ(entry.FileSize, 1234);
    EXPECT_EQ(entry.LibraryIndex, 9);
    EXPECT_EQ(entry.Hash, "");
    // Had the loader tried to read a hash, it would have consumed this integer and every later
    // record would be read out of step.
    EXPECT_EQ(TBaseData::ReadInteger(in), 777);
}

TEST_F(RecentDownloads, EntryFollowsItsLibraryFileThroughRenameAndDelete) {
    // Its clock stands still and it runs only when ClockTick is called, which lets the test look
    // at the list between a request for removal and the removal itself.
    tDPTBackground table{ProcessHandlers{}, [] { return T0; }};
    tRecentDownload& entry = Downloaded("song.mp3");
    const std::string dir = Base() + "/Download";
    EXPECT_EQ(entry.GetCellText(0), "song.mp3");
    EXPECT_EQ(entry.GetCellText(3), dir);
    // The ids are those of Play, Rename, Move, Delete and Remove from list.
    for (int id = 1; id <= 5; ++id)
        EXPECT_TRUE(entry.IsButtonEnabled(id)) << id;

    // Plays the user typing into the rename dialog. The name is given without an extension, and
    // the checks below show that ".mp3" is kept.
    io.fill = [](EditFrame& frame) {
        static_cast<TFrameRenameSharedFile&>(frame).EdNewName = "better song";
    };
    entry.RenameRecent();
    EXPECT_EQ(entry.GetCellText(0), "better song.mp3");
    EXPECT_EQ(entry.CurrentFileName(), "better song.mp3");
    EXPECT_EQ(entry.FileName, "song.mp3") << "the downloaded name stays";
    EXPECT_TRUE(FileExists(dir + "/better song.mp3"));

    Branches.library->UseRecycleBin = false;
    // Says yes to the confirmation; with no answer prepared, a question counts as answered no.
    io.answers = {true};
    entry.KeyPressed('.'); // the Delete key deletes the file, not the entry
    EXPECT_EQ(io.Last().caption, "Confirm delete file");
    EXPECT_FALSE(FileExists(dir + "/better song.mp3"));
    EXPECT_EQ(Branches.library->ChildCount, 0) << "gone at once, not at the next tick";
    EXPECT_EQ(List().ChildCount, 1);
    // With the library file gone the cell falls back to the downloaded name, so it shows
    // "song.mp3" and not the name given by the rename.
    EXPECT_EQ(entry.GetCellText(0), "[N/A] song.mp3");
    EXPECT_EQ(entry.GetCellText(3), "N/A");
    // The first four act on the file and need it in the library. Removing the entry touches only
    // the list, so button 5 stays enabled.
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(entry.IsButtonEnabled(id)) << id;
    EXPECT_TRUE(entry.IsButtonEnabled(5));
    entry.RenameRecent(); // nothing to rename: no dialog
    // The last dialog shown is still the one from the deletion, which proves that the rename
    // opened none.
    EXPECT_EQ(io.Last().caption, "Confirm delete file");

    entry.RemoveEntry();
    EXPECT_EQ(List().ChildCount, 1) << "until the clock ticks";
    // The tick carries out the removal, so the entry reference must not be used from here on.
    table.ClockTick();
    EXPECT_EQ(List().ChildCount, 0);
}

TEST_F(RecentDownloads, SortModesFallBackAlongTheirChains) {
    // name, size, completed; none is in the library, so the current name is "N/A" for all
    const struct {
        const char* name;
        int32_t size;
        double at;
    } entries[] = {
        {"b.mp3", 20, T0 + 1}, {"A.mp3", 20, T0 + 2}, {"c.mp3", 10, T0 + 2}, {"a.mp3", 30, T0}};
    // All entries get library index 0, which matches no file in the empty library. Adding order
    // matters: it decides the ties that remain after every other key.
    for (const auto& e : entries)
        List().AddRecentDownload(e.name, e.size, "", 0, e.at);
    const struct {
        int mode;
        std::vector<std::string> order;
    } cases[] = {
        {3, {"c.mp3", "A.mp3", "b.mp3", "a.mp3"}},   // newest first; ties by path, then the
        {103, {"a.mp3", "b.mp3", "c.mp3", "A.mp3"}}, // newer entry first in either direction
        {2, {"a.mp3", "A.mp3", "b.mp3", "c.mp3"}},   // largest first, then newest
        {5, {"c.mp3", "b.mp3", "a.mp3", "A.mp3"}},   // name in any case, then size
        {1, {"c.mp3", "b.mp3", "a.mp3", "A.mp3"}},   // the current names tie: as mode 5
    };
    // The list is not rebuilt between cases, so each sort starts from the order the previous one
    // left. In mode 3, A.mp3 and c.mp3 tie at T0 + 2 and c.mp3 leads as the later addition; in
    // mode 5, a.mp3 with size 30 leads A.mp3 with 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        List().SortMode = c.mode;
        List().Sort();
        EXPECT_EQ(Names(), c.order);
    }
}

TEST_F(RecentDownloads, ClearListAsksFirstAndKeepsTheFiles) {
    Downloaded("keep.mp3");
    List().ClearList();
    EXPECT_EQ(List().ChildCount, 1) << "answered no";
    ASSERT_FALSE(io.shown.empty());
    EXPECT_EQ(io.Last().kind, "question");
    EXPECT_EQ(io.Last().caption, "Clear list?");
    EXPECT_EQ(io.Last().title, "Clear list?");
    // Compared character for character, including the \r line breaks inside the text.
    EXPECT_EQ(io.Last().explanation,
              "Remove all files from this list?\rThe file will be not deleted, but it will not "
              "longer be\rin this list of recent downloads.");
    io.answers = {true};
    List().ClearList();
    EXPECT_EQ(List().ChildCount, 0);
    EXPECT_TRUE(FileExists(Base() + "/Download/keep.mp3"));
}

TEST_F(RecentDownloads, ListAndEntryShowWhatTheUserSees) {
    EXPECT_EQ(List().GetCaption(), "Recent downloads");
    EXPECT_EQ(List().Tag, 25);
    EXPECT_EQ(List().ImageIndex, 14);
    EXPECT_EQ(List().ColumnCount, 4);
    const struct {
        const char* caption;
        int width;
        bool right;
    } headers[] = {{"File", 370, false},
                   {"Size", 80, true},
                   {"Date/Time", 110, true},
                   {"Current path", 350, false}};
    for (int c = 0; c < 4; ++c) {
        const ColumnHeader h = List().GetColumnHeader(c);
        EXPECT_EQ(h.caption, headers[c].caption);
        EXPECT_EQ(h.width, headers[c].width);
        EXPECT_EQ(h.rightAligned, headers[c].right);
    }
    RecordingBar listBar;
    List().FillButtonBar(listBar);
    ASSERT_EQ(listBar.buttons.size(), 2u);
    EXPECT_EQ(listBar.buttons[0].caption, "right ?");
    EXPECT_EQ(listBar.buttons[0].id, 40);
    EXPECT_EQ(listBar.buttons[0].widthClass, 0);
    EXPECT_EQ(listBar.buttons[1].caption, "Clear list");
    EXPECT_EQ(listBar.buttons[1].id, 1);
    EXPECT_FALSE(List().IsButtonEnabled(1)) << "empty";

    tRecentDownload& entry = Downloaded("Big Film.avi");
    // Set on the entry alone while the file on disk keeps 5000 bytes, so the sizes checked below
    // must come from the record.
    entry.FileSize = 1234567890;
    EXPECT_TRUE(List().IsButtonEnabled(1));
    EXPECT_EQ(entry.GetTitle(), "Big Film.avi");
    EXPECT_EQ(entry.GetCellText(1), FormatSize(1234567890));
    EXPECT_EQ(entry.GetCellText(2), FormatDateTime(T0));
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Downloaded filename", "Big Film.avi"}, {"Current filename", "Big Film.avi"},
        {"Size", FormatSize(1234567890)},        {"Exact size", "1 234 567 890"},
        {"Date/time", FormatDateTime(T0)},       {"Path", Base() + "/Download"},
    };
    for (int row = 0; row < 6; ++row) {
        // Starts at a value that is neither expected style, so a call that leaves it unset fails
        // the check.
        int style = -1;
        EXPECT_EQ(entry.GetDetailCell(0, row, style), rows[size_t(row)].first);
        EXPECT_EQ(style, StyleBold);
        EXPECT_EQ(entry.GetDetailCell(1, row, style), rows[size_t(row)].second);
        EXPECT_EQ(style, 0);
    }
    EXPECT_EQ(entry.GetDetailColWidth(0), 130);
    EXPECT_EQ(entry.GetDetailColWidth(1), 2000);

    RecordingBar bar;
    entry.FillButtonBar(bar);
    // Reduced to the comparable fields, which lets the whole bar be checked in one comparison,
    // order included.
    std::vector<std::tuple<std::string, int, int>> buttons;
    for (const Button& b : bar.buttons)
        buttons.emplace_back(b.caption, b.id, b.widthClass);
    EXPECT_EQ(buttons,
              (std::vector<std::tuple<std::string, int, int>>{{"Play", 1, 1},
                                                              {"Rename", 2, 1},
                                                              {"Move", 3, 1},
                                                              {"Delete", 4, 1},
                                                              {"Remove from list", 5, 2}}));

    // 299 more beside the film make exactly 300, so the list is full without anything having been
    // dropped.
    for (int i = 1; i < 300; ++i)
        List().AddRecentDownload("f", 1, "", 0, T0 + i);
    RecordingPanel panel;
    List().BuildDetailPanel(panel);
    // The frame is the first control and has parent 0; its id is 1, which each label names as
    // parent.
    const std::vector<std::string> expected = {
        "0: panel 30,5 440x110 16777185",
        "1: 5,2 Here you see the most recent downloads which Vandrel completed",
        "1: 5,20 You can use this list to verify your downloads and organize your files.",
        "1: 5,45 In searches you can choose to hide recent downloads. In that case files that "
        "are in this list",
        "1: 5,60 will be not shown in your results, so you don't download the same file over and "
        "over.",
        "1: 5,90 Currently there are 300 files in the list. (This is the maximum capicity of "
        "this list)",
    };
    EXPECT_EQ(panel.controls, expected);
}

TEST_F(RecentDownloads, FindsAFileByNameInAnyCaseOrByHash) {
    List().AddRecentDownload("Song.MP3", 5000, "HASHA", 1, T0);
    // An empty hash leaves only name and size to match on.
    EXPECT_NE(List().FindRecent("song.mp3", 5000, ""), nullptr);
    EXPECT_NE(List().FindRecent("other name.mp3", 5000, "HASHA"), nullptr);
    // Both name and hash would match here, so the size is a condition for either way of finding a
    // file.
    EXPECT_EQ(List().FindRecent("song.mp3", 5001, "HASHA"), nullptr) << "size differs";
    EXPECT_EQ(List().FindRecent("other name.mp3", 5000, "HASHB"), nullptr);
}

TEST_F(RecentDownloads, CommandRowsListTheEntriesInOrder) {
    Downloaded("here.mp3");
    // The library holds one file, so index 999 finds none: the row keeps the stored index but
    // reports the current name as "N/A".
    List().AddRecentDownload("gone.mp3", 77, "", 999, T0 + 1);
    const std::vector<RecentDownloadRow> rows = RecentDownloadRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fileName, "here.mp3");
    EXPECT_TRUE(rows[0].inLibrary);
    EXPECT_EQ(rows[0].currentPath, Base() + "/Download");
    EXPECT_EQ(rows[0].completedAt, T0);
    EXPECT_EQ(rows[1].fileName, "gone.mp3");
    EXPECT_EQ(rows[1].fileSize, 77);
    EXPECT_EQ(rows[1].libraryIndex, 999);
    EXPECT_FALSE(rows[1].inLibrary);
    EXPECT_EQ(rows[1].currentFileName, "N/A");
}

} // namespace
