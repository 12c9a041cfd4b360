// Excluded files: matching, excluding again, the cap by oldest date, clearing, removing,
// sorting, the records and what the list shows.
#include "core/TestApplication.h"
#include "gnutella/CacheFixture.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "platform/Clock.h"
#include "search/ExcludeFileLst.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Tests a capped list of excluded files through its own calls, while the clock, the user's answers
// and the button and panel surfaces are replaced by recorders. The fixture gives each test an
// empty list and a clock set to Start; a test moves time with At(), adds entries, then walks the
// child chain or asks IsExcluded. The scripted UserIO sits in the global pointer while the fixture
// lives, so a question from the list is recorded there. Start counts days with the time of day as
// fraction, so .5 is noon.
constexpr double Start = 45000.5;

// Answers questions as scripted and keeps what they said.
class ScriptedUserIO : public tUserIO {
public:
    // Used up from the front, one per question; once it is empty, further questions are answered
    // with no.
    std::deque<bool> answers;
    std::vector<std::string> questions; // caption|title|explanation
    std::vector<int> helpTopics;

    bool Question(const std::string& caption, const std::string& title,
                  const std::string& explanation) override {
        questions.push_back(caption + "|" + title + "|" + explanation);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Message(const std::string&, const std::string&, const std::string&) override {}
    void Error(const std::string&, const std::string&, const std::string&) override {}
    // Presses OK at once, so the result is whatever the frame's own checks in Accept return.
    bool Dialog(EditFrame& frame) override { return frame.Accept(); }
    void ShowHelp(int topic) override { helpTopics.push_back(topic); }
    void FatalMessage(const std::string&) override {}
};

struct Button {
    std::string caption;
    int id;
    // Kept so that a test can press the button by calling it.
    std::function<void()> handler;
    int widthClass;
    bool left;
};

class RecordingBar : public ButtonBar {
public:
    std::vector<Button> buttons;
    void AddLeft(const std::string& caption, int id, std::function<void()> handler,
                 int widthClass) override {
        buttons.push_back({caption, id, std::move(handler), widthClass, true});
    }
    void AddRight(const std::string& caption, int id, std::function<void()> handler,
                  int widthClass) override {
        buttons.push_back({caption, id, std::move(handler), widthClass, false});
    }
    // The reference points into the vector, so adding another button can make it dangle; fill the
    // bar first, then look buttons up.
    Button& Find(const std::string& caption) {
        for (Button& b : buttons)
            if (b.caption == caption) return b;
        throw std::runtime_error("no button " + caption);
    }
};

// Keeps every control as text: "panel l,t wxh #colour" or "label l,t text" under its parent.
class RecordingPanel : public PanelBuilder {
public:
    std::vector<std::string> controls;
    // The colour is written in decimal and only when it is not 0, so a label in the default colour
    // ends with its text.
    int AddLabel(int parent, int left, int top, const std::string& text,
                 const PanelFont& font) override {
        return Add(parent, "label " + Pos(left, top) + " " + text +
                               (font.color ? " colour" + std::to_string(font.color) : ""));
    }
    int AddFramedPanel(int parent, int left, int top, int width, int height,
                       uint32_t background) override {
        return Add(parent, "panel " + Pos(left, top) + " " + std::to_string(width) + "x" +
                               std::to_string(height) + " #" + Hex(background));
    }
    int AddTextGrid(int parent, int, int, int, int, int, int) override {
        return Add(parent, "grid");
    }
    void SetGridColumnWidth(int, int, int) override {}
    void SetGridCell(int, int, int, const std::string&) override {}
    int AddLink(int parent, int, int, const std::string& text, const std::string&) override {
        return Add(parent, "link " + text);
    }
    int AddGauge(int parent, int, int, int, int, int) override { return Add(parent, "gauge"); }
    void SetGauge(int, int) override {}
    void SetText(int, const std::string&) override {}
    void OnDoubleClick(int, std::function<void()>) override {}
    void SetVisible(int, bool) override {}

private:
    // The handle is the count after the push, so handles start at 1 and 0 is left for the root:
    // the first panel reads "0: panel ..." and labels placed on it read "1: label ...".
    int Add(int parent, const std::string& text) {
        controls.push_back(std::to_string(parent) + ": " + text);
        return int(controls.size());
    }
    static std::string Pos(int left, int top) {
        return std::to_string(left) + "," + std::to_string(top);
    }
    // Pads to six digits, so 255 gives "0000FF"; a full 32-bit value needs eight and still fits
    // the buffer.
    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", value);
        return text;
    }
};

class ExcludedFiles : public ApplicationTest {
protected:
    ExcludedFiles() {
        SetNow(Start);
        saved = UserIO;
        UserIO = &io;
    }
    // Runs before the members are destroyed, so the global pointer no longer refers to io when io
    // goes.
    ~ExcludedFiles() override { UserIO = saved; }

    // The cast is unchecked: pass a non-null child of an exclude list and nothing else.
    const tExcludeFile& Entry(const TData* node) const {
        return static_cast<const tExcludeFile&>(*node);
    }
    // Follows the sibling chain, so the result is the list's present order and changes with
    // Sort().
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TData* c = list.FirstChild; c; c = c->Next)
            names.push_back(Entry(c).FileName);
        return names;
    }
    // Counts from Start and not from the last call: At(5) followed by At(1000) ends at minute
    // 1000.
    void At(double minutes) { SetNow(Start + minutes * Clock::OneMinute); }

    // Declared before the list, so it exists when the list is built and outlives it.
    CacheBranches branches;
    ScriptedUserIO io;
    tUserIO* saved = nullptr;
    tExcludeFileLst list;
};

TEST_F(ExcludedFiles, SameNameAndSizeIsExcludedAgain) {
    list.AddExcluded("Song.mp3", 4000, "");
    At(5);
    // Differs in blanks, case and hash and still has to hit the first entry, which keeps its
    // spelling and its empty hash; just its date moves on by five minutes.
    list.AddExcluded("  sONG.MP3 ", 4000, "HASH");
    ASSERT_EQ(list.ChildCount, 1);
    const tExcludeFile& e = Entry(list.FirstChild);
    EXPECT_EQ(e.FileName, "Song.mp3");
    EXPECT_EQ(e.ExcludedSince, Start + 5 * Clock::OneMinute);
    EXPECT_EQ(e.Hash, "") << "the hash plays no part in excluding again";

    // One byte more makes it another file, so a second entry with the same name appears.
    list.AddExcluded("Song.mp3", 4001, "");
    list.AddExcluded(" Other name ", 4000, "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Song.mp3", "Song.mp3", " Other name "}))
        << "a new entry keeps the name as passed";
}

TEST_F(ExcludedFiles, SameSizeWithTheSameNameOrHashIsExcluded) {
    list.AddExcluded("Song.mp3", 1000, "AAAAHASH");
    list.AddExcluded("Plain.txt", 500, "");
    // The size has to match in every row; then the name without regard to case, or the hash, is
    // enough. "Renamed.txt" with 500 bytes shows that two empty hashes do not count as equal, and
    // "Plain.txt " that a lookup does not trim blanks, although AddExcluded ignores them when it
    // compares.
    const struct {
        const char* name;
        int32_t size;
        const char* hash;
        bool excluded;
    } cases[] = {
        {"song.MP3", 1000, "", true},
        {"Renamed.mp3", 1000, "AAAAHASH", true},
        {"Renamed.mp3", 1001, "AAAAHASH", false},
        {"Song.mp3", 1001, "", false},
        {"Renamed.mp3", 1000, "BBBBHASH", false},
        {"PLAIN.TXT", 500, "XYZ", true},
        {"Renamed.txt", 500, "", false},
        {"Plain.txt", 499, "", false},
        {"Plain.txt ", 500, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.IsExcluded(c.name, c.size, c.hash), c.excluded)
            << c.name << " " << c.size << " " << c.hash;
}

TEST_F(ExcludedFiles, AboveThreeHundredTheOldestDateMakesRoom) {
    for (int i = 0; i < tExcludeFileLst::MaxEntries; ++i) {
        // One minute apart, so the order of creation and the order of dates agree until file0 is
        // excluded again.
        At(i);
        list.AddExcluded("file" + std::to_string(i), 100, "");
    }
    At(1000);
    list.AddExcluded("file0", 100, ""); // now the newest date, though created first
    ASSERT_EQ(list.ChildCount, tExcludeFileLst::MaxEntries);

    // The list is full, so one entry must go: file0 now carries minute 1000, which leaves file1
    // with minute 1 as the oldest.
    list.AddExcluded("new", 100, "");
    EXPECT_EQ(list.ChildCount, tExcludeFileLst::MaxEntries);
    EXPECT_TRUE(list.IsExcluded("file0", 100, ""));
    EXPECT_FALSE(list.IsExcluded("file1", 100, "")) << "the oldest date went";
    EXPECT_TRUE(list.IsExcluded("file2", 100, ""));
    EXPECT_TRUE(list.IsExcluded("new", 100, ""));

    // Equal dates: the one created first goes, wherever the sort put it.
    while (list.FirstChild)
        delete list.FirstChild;
    // The clock stands still from here on, so all 300 entries and "next" share one date.
    At(2000);
    for (int i = 0; i < tExcludeFileLst::MaxEntries; ++i)
        list.AddExcluded("same" + std::to_string(i), 100, "");
    list.SortMode = 1;
    list.Sort();
    // Names compare as text and descending, so "same99" comes before "same299" and "same0" ends up
    // last. Taking the victim from the front of the chain would therefore remove the wrong entry.
    ASSERT_EQ(Entry(list.FirstChild).FileName, "same99");
    list.AddExcluded("next", 100, "");
    EXPECT_EQ(list.ChildCount, tExcludeFileLst::MaxEntries);
    EXPECT_FALSE(list.IsExcluded("same0", 100, ""));
    EXPECT_TRUE(list.IsExcluded("same99", 100, ""));
    EXPECT_TRUE(list.IsExcluded("same1", 100, ""));
}

TEST_F(ExcludedFiles, ClearListAsksFirst) {
    list.AddExcluded("a", 1, "");
    list.AddExcluded("b", 2, "");
    // The first call is refused and has to leave both entries; the second is confirmed and empties
    // the list.
    io.answers = {false, true};
    list.ClearList();
    EXPECT_EQ(list.ChildCount, 2);
    list.ClearList();
    EXPECT_EQ(list.ChildCount, 0);
    ASSERT_EQ(io.questions.size(), 2u);
    EXPECT_EQ(io.questions[0],
              "Clear list?|Clear list?|Remove all files from this list?\rWhen this files will be "
              "found again, they will appear again\rin your searchresults.");
}

TEST_F(ExcludedFiles, RemovedEntryLeavesAtTheNextTick) {
    // Removals asked for by button or key are carried out in its ClockTick, not in the handler.
    // The reference to the entry therefore stays usable after its own handler has run.
    tDPTBackground background{ProcessHandlers{}};
    list.AddExcluded("a", 1, "");
    list.AddExcluded("b", 2, "");
    list.AddExcluded("c", 3, "");

    RecordingBar bar;
    auto& a = static_cast<tExcludeFile&>(*list.FirstChild);
    a.FillButtonBar(bar);
    ASSERT_EQ(bar.buttons.size(), 1u);
    EXPECT_EQ(bar.buttons[0].caption, "Remove");
    EXPECT_EQ(bar.buttons[0].id, 1);
    EXPECT_EQ(bar.buttons[0].widthClass, 1);
    bar.buttons[0].handler();
    // This key must do nothing; b is the one entry expected to be left after the tick.
    static_cast<tExcludeFile&>(*list.FirstChild->Next).KeyPressed('x');
    EXPECT_EQ(list.ChildCount, 3) << "still there until the tick";
    static_cast<tExcludeFile&>(*list.LastChild).KeyPressed('.'); // the Delete key

    // A single tick takes out both entries, a marked by its button and c by its key.
    background.ClockTick();
    EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(list.IsExcluded("a", 1, "")) << "a removed entry excludes nothing";
    EXPECT_TRUE(list.IsExcluded("B", 2, ""));
}

// Both entries have size 7. Whatever is remembered about a size has to last until its last entry
// is gone, or b would stop being excluded when a is deleted.
TEST_F(ExcludedFiles, EntriesOfOneSizeExcludeUntilTheLastOfThemGoes) {
    list.AddExcluded("a", 7, "");
    list.AddExcluded("b", 7, "");
    // Deleting a node also unlinks it from the list, with no tick needed.
    delete list.FirstChild;
    EXPECT_FALSE(list.IsExcluded("a", 7, ""));
    EXPECT_TRUE(list.IsExcluded("b", 7, ""));
    list.RemoveAll();
    EXPECT_FALSE(list.IsExcluded("b", 7, ""));
}

TEST_F(ExcludedFiles, SortsByNameSizeAndDateFallingBackInTurn) {
    // Names repeat in different case, four files share size 10 and four share minute 1, so each
    // sort mode meets ties.
    const struct {
        const char* name;
        int32_t size;
        double minute;
    } files[] = {{"b", 10, 3}, {"A", 20, 1}, {"a", 10, 2}, {"c", 10, 1}, {"B", 5, 1}, {"d", 10, 1}};
    for (const auto& f : files) {
        At(f.minute);
        list.AddExcluded(f.name, f.size, "");
    }
    EXPECT_EQ(list.SortMode, 3) << "by date";
    // Modes 1 to 3 sort descending, and adding 100 gives the exact reverse, ties included. In mode
    // 3, b (minute 3) and a (minute 2) lead; A, c, B and d share minute 1 and were created in that
    // order, so they follow as d, B, c, A.
    const struct {
        int mode;
        std::vector<std::string> order;
    } cases[] = {
        {1, {"d", "c", "b", "B", "A", "a"}},   // name; b/B and A/a by size
        {101, {"a", "A", "B", "b", "c", "d"}}, // the same ascending
        {2, {"A", "b", "a", "d", "c", "B"}},   // size; ties by date, then newest created
        {102, {"B", "c", "d", "a", "b", "A"}},
        {3, {"b", "a", "d", "B", "c", "A"}}, // date; ties newest created first
        {103, {"A", "c", "B", "d", "a", "b"}},
    };
    // Each mode starts from the order the previous one left, so the result must not depend on
    // where entries stood before.
    for (const auto& c : cases) {
        list.SortMode = c.mode;
        list.Sort();
        EXPECT_EQ(Names(), c.order) << "mode " << c.mode;
    }
}

TEST_F(ExcludedFiles, RecordsSurviveASaveAndALoad) {
    At(1);
    list.AddExcluded("Ünïcode.ogg", 123456789, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    At(2);
    // A negative size and an empty hash have to come back unchanged too.
    list.AddExcluded("second", -1, "");
    list.SortMode = 102;

    const Saved saved = Save(list);
    tExcludeFileLst loaded;
    Load(loaded, saved);
    EXPECT_EQ(loaded.SortMode, 102);
    ASSERT_EQ(loaded.ChildCount, 2);
    // Only a is tested for the end; b stays valid because both lists were found to hold two
    // entries.
    for (const TData *a = list.FirstChild, *b = loaded.FirstChild; a; a = a->Next, b = b->Next) {
        EXPECT_EQ(Entry(a).FileName, Entry(b).FileName);
        EXPECT_EQ(Entry(a).FileSize, Entry(b).FileSize);
        // Fifteen digits leave ten decimals after 45000, an error of at most 5e-11 days, well
        // inside the tolerance.
        EXPECT_NEAR(Entry(a).ExcludedSince, Entry(b).ExcludedSince, 1e-9); // 15 digits
        EXPECT_EQ(Entry(a).Hash, Entry(b).Hash);
    }
}

TEST_F(ExcludedFiles, OlderFilesCarryNoHash) {
    TextFile out;
    out.OpenWriteMemory();
    // The same key has to be set again before reading, see SetKey below.
    const std::string key = TBaseData::NewKey();
    TBaseData::WriteInteger(out, 1);
    // The entry is written by hand as name, size and date, with no hash string after them.
    TBaseData::WriteTag(out, 24);
    TBaseData::WriteString(out, "old.mp3");
    TBaseData::WriteInteger(out, 3000);
    TBaseData::WriteDateTime(out, Start);
    TBaseData::WriteTag(out, 0);
    TBaseData::WriteInteger(out, EndMark);
    out.Close();

    // Has to be set before loading: it marks the data as the format whose entries end with the
    // date.
    branches.root.DataFileVersion = 4;
    tExcludeFileLst loaded;
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    loaded.LoadFromFile(in);
    // Shows that the loader stopped exactly at the end of the list; reading a hash that is not
    // there would have shifted everything after it.
    EXPECT_EQ(TBaseData::ReadInteger(in), EndMark);
    EXPECT_EQ(loaded.SortMode, 1);
    ASSERT_EQ(loaded.ChildCount, 1);
    EXPECT_EQ(Entry(loaded.FirstChild).FileName, "old.mp3");
    // Compared exactly, since 45000.5 needs few digits and has an exact binary form.
    EXPECT_EQ(Entry(loaded.FirstChild).ExcludedSince, Start);
    EXPECT_EQ(Entry(loaded.FirstChild).Hash, "");
}

TEST_F(ExcludedFiles, ListShowsItsFilesAndButtons) {
    EXPECT_EQ(list.GetCaption(), "Files to exclude");
    EXPECT_EQ(list.GetTitle(), "Files to exclude");
    EXPECT_EQ(list.GetImageIndex(), 15);
    EXPECT_EQ(list.ColumnCount, 3);
    EXPECT_EQ(list.GetDetailHeight(), 120);
    const struct {
        const char* caption;
        int width;
        bool right;
    } headers[] = {{"File", 510, false}, {"Size", 80, true}, {"Excluded since", 110, true}};
    for (int c = 0; c < 3; ++c) {
        const ColumnHeader h = list.GetColumnHeader(c);
        EXPECT_EQ(h.caption, headers[c].caption);
        EXPECT_EQ(h.width, headers[c].width);
        EXPECT_EQ(h.rightAligned, headers[c].right);
    }

    RecordingBar bar;
    list.FillButtonBar(bar);
    ASSERT_EQ(bar.buttons.size(), 2u);
    Button& help = bar.Find("?");
    EXPECT_EQ(help.id, 40);
    EXPECT_EQ(help.widthClass, 0);
    // Pressing the button reaches ShowHelp of the scripted UserIO, which notes the topic.
    help.handler();
    EXPECT_EQ(io.helpTopics, (std::vector<int>{564}));
    Button& clear = bar.Find("Clear list");
    EXPECT_EQ(clear.id, 1);
    EXPECT_EQ(clear.widthClass, 1);
    // Button 1 depends on the list having entries, while the help button works on an empty list
    // too.
    EXPECT_FALSE(list.IsButtonEnabled(1)) << "empty";
    EXPECT_TRUE(list.IsButtonEnabled(40));

    // All 1234 files differ in name and size, so nothing merges and the cap alone brings the count
    // down to 300.
    for (int i = 0; i < 1234; ++i)
        list.AddExcluded("f" + std::to_string(i), i, "");
    EXPECT_TRUE(list.IsButtonEnabled(1));
    RecordingPanel panel;
    list.BuildDetailPanel(panel);
    const std::vector<std::string> expected = {
        "0: panel 30,5 470x110 #FFFFE1",
        "1: label 5,2 Here you see the files you excluded in your searchresults or cancelled in "
        "your downloads.",
        "1: label 5,20 Vandrel uses this list to not show this files again in new searchresults.",
        "1: label 5,45 So you are protected against being shown the same files which you don't "
        "want over and over.",
        "1: label 5,60 In case you excluded or cancelled a file by mistake. You can remove it "
        "here from this list.",
        "1: label 5,90 Currently there are 300 files in the list. (This is the maximum capicity "
        "of this list)",
    };
    EXPECT_EQ(panel.controls, expected);

    // One below the cap, the remark about the maximum has to disappear. A second recorder is used
    // because controls pile up in the first.
    delete list.FirstChild;
    RecordingPanel fewer;
    list.BuildDetailPanel(fewer);
    EXPECT_EQ(fewer.controls.back(), "1: label 5,90 Currently there are 299 files in the list.");
}

TEST_F(ExcludedFiles, EntryShowsItsDetails) {
    list.AddExcluded("Big file.iso", 1234567890, "");
    const tExcludeFile& e = Entry(list.FirstChild);
    const std::string date = FormatDateTime(Start);
    EXPECT_EQ(date, "2023-03-15 12:00:00");
    EXPECT_EQ(e.GetTitle(), "Big file.iso");
    EXPECT_EQ(e.GetCellText(0), "Big file.iso");
    // 1234567890 / 1024³ is 1.1498, shown with two decimals.
    EXPECT_EQ(e.GetCellText(1), "1.15 GB");
    EXPECT_EQ(e.GetCellText(2), date);
    EXPECT_EQ(e.GetDetailGridWidth(), 2000);
    EXPECT_EQ(e.GetDetailColCount(), 2);
    EXPECT_EQ(e.GetDetailRowCount(), 4);
    EXPECT_EQ(e.GetDetailHeight(), 75);
    EXPECT_EQ(e.GetDetailColWidth(0), 130);
    EXPECT_EQ(e.GetDetailColWidth(1), 2000);
    const char* const cells[4][2] = {{"Filename", "Big file.iso"},
                                     {"Size", "1.15 GB"},
                                     {"Exact size", "1 234 567 890"},
                                     {"Excluded since", "2023-03-15 12:00:00"}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column) {
            // Starts at a value no cell may return, so a call that leaves the style unset is
            // noticed, also where 0 is expected.
            int style = -1;
            EXPECT_EQ(e.GetDetailCell(column, row, style), cells[row][column]);
            EXPECT_EQ(style, column == 0 ? StyleBold : 0);
        }
}

} // namespace
