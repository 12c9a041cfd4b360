// File types: the build from the remote settings, classification, the edit form, and the
// operations on the list.
#include "SharingFixture.h"

#include "core/DPT_Background.h"
#include "sharing/FileTypeHooks.h"
#include "sharing/FrameEditFileType.h"

#include <gtest/gtest.h>

namespace {
// A TFileExt reduced to its two values. The defaulted equality lets a test compare a whole list of
// extensions in one expectation.
struct Extension {
    std::string text;
    bool shared;
    bool operator==(const Extension&) const = default;
};

// Walks the children in list order, so a comparison with the result checks the order of the
// extensions as well as their text and flag. The cast holds only while every child of a type is a
// TFileExt.
std::vector<Extension> ExtensionsOf(const TFileType& type) {
    std::vector<Extension> list;
    for (const TData* c = type.FirstChild; c; c = c->Next) {
        const auto& e = *static_cast<const TFileExt*>(c);
        list.push_back({e.Extension, e.Shared});
    }
    return list;
}

// The numbers come in list order and are not sorted. A type's place in the list and its
// DisplayIndex are separate things: after moves the result can be 3, 1, 2, 999.
std::vector<int32_t> Indexes() {
    std::vector<int32_t> list;
    for (const TData* c = Branches.fileTypes->FirstChild; c; c = c->Next)
        list.push_back(static_cast<const TFileType*>(c)->DisplayIndex);
    return list;
}

class FileTypesTest : public SharingTest {
protected:
    // FileTypeSearches is global, and tests store lambdas in it that capture their local variables
    // by reference. Without this reset a later test could call one whose variables are gone.
    ~FileTypesTest() override { FileTypeSearches = {}; }

    // Appends in the order given, and that order carries meaning: an entry starting with "@" opens
    // a type, and the entries after it become the extensions of that type.
    void Settings(std::initializer_list<std::pair<int, std::string>> settings) {
        for (const auto& [id, value] : settings)
            Branches.remoteSettings->Append(id, value);
    }

    // Types 1..count named T1.. with extension e1.., after them "Dangerous".
    void NumberedTypes(int count) {
        // The types must be in the list before tDPTFileType is made. It builds from the remote
        // settings only when the list is empty, so these types stay as they are even if a test has
        // added settings.
        for (int i = 1; i <= count; ++i)
            Branches.fileTypes->AddType(i, "T" + std::to_string(i), 0, 0, 0)
                ->AddExtension("e" + std::to_string(i), true);
        Branches.fileTypes->AddType(TFileType::DangerousIndex, "Dangerous", 0, 0, 0);
        fileTypes = std::make_unique<tDPTFileType>();
    }
};
} // namespace

TEST_F(FileTypesTest, BuiltFromRemoteSettingsWithTheDangerousOnesLast) {
    // Entry 300 has no type to belong to yet and is dropped. "@Audio;0;0;0" gives name, minimum,
    // maximum and unit. The entries 101 and 102 go to Dangerous although they come after the types
    // here, and 501 ends up in no type.
    Settings({{300, "before any type"},
              {301, "@Audio;0;0;0"},
              {302, "mp3"},
              {303, "wav"},
              {304, "@Video;1;lots;2"},
              {305, "avi"},
              {101, "exe"},
              {102, "vbs"},
              {501, "10.0.0.0"}});
    // Set to true first, so that the check below shows the build itself clearing it and not merely
    // a default of false.
    root->BlockDangerous = true;
    fileTypes = std::make_unique<tDPTFileType>();
    fileTypes->LoadDangerousExtensions();

    EXPECT_FALSE(root->BlockDangerous) << "the first build leaves blocking off";
    ASSERT_EQ(Indexes(), (std::vector<int32_t>{1, 2, 999}));
    const TFileType& audio = *fileTypes->FindTypeByIndex(1);
    EXPECT_EQ(audio.Description, "Audio");
    EXPECT_EQ(ExtensionsOf(audio), (std::vector<Extension>{{"mp3", true}, {"wav", true}}));
    EXPECT_EQ(audio.ExtensionList(), "mp3;wav");
    const TFileType& video = *fileTypes->FindTypeByIndex(2);
    EXPECT_EQ(video.MinSize, 1);
    EXPECT_EQ(video.MaxSize, 0) << "a number that is none reads as 0";
    EXPECT_EQ(video.SizeUnit, 2);
    // This pointer and the reference to the audio type are used again after the second load, so
    // that load has to refill the Dangerous type in place and not replace it.
    const TFileType* dangerous = fileTypes->FindDangerousType();
    ASSERT_NE(dangerous, nullptr);
    EXPECT_EQ(dangerous->DisplayIndex, 999);
    // Extensions taken from the 101 range are marked as not shared, those listed under a type as
    // shared.
    EXPECT_EQ(ExtensionsOf(*dangerous), (std::vector<Extension>{{"exe", false}, {"vbs", false}}));
    // Here each extension is closed by a semicolon, the last one too, while ExtensionList puts
    // semicolons only between them.
    EXPECT_EQ(fileTypes->DangerousExtensionKeys(), "exe;vbs;");

    // Number 0 means no restriction and has a name without being in the list. A number that no
    // type has, such as 7, gives empty texts and no error.
    EXPECT_EQ(fileTypes->GetTypeName(0), "All");
    EXPECT_EQ(fileTypes->GetTypeName(2), "Video");
    EXPECT_EQ(fileTypes->GetTypeName(7), "");
    EXPECT_EQ(fileTypes->GetTypeExtensions(1), "mp3;wav");
    EXPECT_EQ(fileTypes->GetTypeExtensions(7), "");

    // Every start refreshes the list of dangerous extensions from the settings.
    Branches.remoteSettings->ClearAll();
    // Only "scr" may remain afterwards: the load replaces the old extensions and does not add to
    // them.
    Settings({{101, "scr"}});
    fileTypes->LoadDangerousExtensions();
    EXPECT_EQ(ExtensionsOf(*dangerous), (std::vector<Extension>{{"scr", false}}));
    EXPECT_EQ(audio.ExtensionList(), "mp3;wav") << "ordinary types stay as they are";
}

TEST_F(FileTypesTest, WithoutRemoteSettingsOnlyDangerousExists) {
    // With no settings at all the Dangerous type is still made, so code that looks for 999 finds
    // it.
    fileTypes = std::make_unique<tDPTFileType>();
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{999}));
    // A list that already holds types is not built again.
    fileTypes.reset();
    // The list belongs to Branches and outlives the object reset above. It still holds Dangerous,
    // which is enough to count as filled, so the Audio entry is ignored.
    Settings({{301, "@Audio;0;0;0"}});
    fileTypes = std::make_unique<tDPTFileType>();
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{999}));
}

TEST_F(FileTypesTest, ClassifyFileBySizeRangeAndExtension) {
    TFileTypeLst& list = *Branches.fileTypes;
    // Unit 2 counts in megabytes, so the range runs from 1048576 to 20971520 bytes. The minimum
    // itself is inside it, one byte less is not. The extension is stored in capitals and asked for
    // in other spellings, so case must not matter.
    list.AddType(1, "Songs", 1, 20, 2)->AddExtension("MP3", true);
    // The two "ogg" ranges overlap from 50 to 100 KB. 20 KB fits only Small and 70 KB fits both.
    // 500 KB fits only Large, whose maximum of 0 means no upper limit.
    list.AddType(2, "Small", 0, 100, 1)->AddExtension("ogg", true);
    list.AddType(3, "Large", 50, 0, 1)->AddExtension("ogg", true);
    list.AddType(999, "Dangerous", 0, 0, 0)->AddExtension("exe", false);
    fileTypes = std::make_unique<tDPTFileType>();
    const int32_t MB = 1048576;
    struct Case {
        const char* extension;
        int32_t size;
        const char* type;
    } cases[] = {
        {".mp3", 5 * MB, "Songs"},
        {".Mp3", 5 * MB, "Songs"},
        {".mp3", 30 * MB, ""},
        {".mp3", 1 * MB, "Songs"},
        {".mp3", MB - 1, ""},
        {".exe", 10, "Dangerous"},
        {".ogg", 20 * 1024, "Small"},
        {".ogg", 70 * 1024, "Large"}, // larger minimum wins
        {".ogg", 500 * 1024, "Large"},
        {".txt", 10, ""},
        {"", 10, ""},
    };
    // The extension is passed with its dot, the size in bytes. An empty result means that no type
    // takes the file.
    for (const Case& c : cases)
        EXPECT_EQ(fileTypes->ClassifyFile(c.extension, c.size), c.type)
            << c.extension << " " << c.size;

    // A later type without bounds that lists the extension takes every size.
    list.AddType(4, "Music", 0, 0, 0)->AddExtension("mp3", true);
    EXPECT_EQ(fileTypes->ClassifyFile(".mp3", 30 * MB), "Music");
    // At 5 MB both types fit and Songs has the larger minimum, yet Music wins: a later type
    // without bounds is not subject to the rule that decided between the "ogg" types.
    EXPECT_EQ(fileTypes->ClassifyFile(".mp3", 5 * MB), "Music");
}

TEST_F(FileTypesTest, SearchResultsMatchTheirTypeByExtension) {
    Branches.fileTypes->AddType(1, "Audio", 0, 0, 0)->AddExtension("MP3", true);
    fileTypes = std::make_unique<tDPTFileType>();
    // Type 0 accepts a name with no extension at all. Type 2 does not exist and so matches
    // nothing, even a name that type 1 would take.
    const struct {
        int32_t type;
        const char* name;
        bool matches;
    } cases[] = {{0, "anything", true}, {1, "song.mp3", true},  {1, "SONG.Mp3", true},
                 {1, "song", false},    {1, "song.wav", false}, {2, "song.mp3", false}};
    for (const auto& c : cases)
        EXPECT_EQ(fileTypes->MatchesType(c.type, c.name), c.matches) << c.type << " " << c.name;
}

// Taken literally, the empty extension of "song." plus ";" is found in every list of
// extensions, so the file would pass every type: a name without an extension matches none.
TEST_F(FileTypesTest, MendedANameEndingInADotHasNoExtensionAndMatchesNoType) {
    Branches.fileTypes->AddType(1, "Audio", 0, 0, 0)->AddExtension("MP3", true);
    fileTypes = std::make_unique<tDPTFileType>();
    EXPECT_FALSE(fileTypes->MatchesType(1, "song."));
    EXPECT_FALSE(fileTypes->MatchesType(1, "."));
    // Type 0 does not depend on the extension, so the rule for names without one must not shut
    // this file out.
    EXPECT_TRUE(fileTypes->MatchesType(0, "song."));
}

TEST_F(FileTypesTest, EditFormRefusesBadInputWithItsTexts) {
    // An empty size field is accepted like 0, and blanks around a number are ignored. A maximum of
    // 0 means no limit, so 5 and 0 pass, while 5 and 5 are refused because the minimum must be
    // strictly smaller. A line of blanks counts as no extension.
    const struct {
        const char* from;
        const char* until;
        std::vector<std::string> lines;
        const char* caption; // empty: accepted
        const char* title;
        const char* focus;
    } cases[] = {
        {"0", "999", {"mp3"}, "", "", ""},
        {"", "", {"mp3"}, "", "", ""},
        {" 1 ", " 20 ", {"mp3", "ogg"}, "", "", ""},
        {"abc",
         "999",
         {"mp3"},
         "Illegal value",
         "Minimum size must be a numeric value",
         "EdSizeFrom"},
        {"-1",
         "10",
         {"mp3"},
         "Illegal value",
         "Minimum size must be a numeric value",
         "EdSizeFrom"},
        {"0",
         "9x9",
         {"mp3"},
         "Illegal value",
         "Maximum size must be a numeric value",
         "EdSizeUntil"},
        {"20",
         "10",
         {"mp3"},
         "Illegal value",
         "Minimum size must be smaller than maximum size",
         "EdSizeFrom"},
        {"5",
         "5",
         {"mp3"},
         "Illegal value",
         "Minimum size must be smaller than maximum size",
         "EdSizeFrom"},
        {"5", "0", {"mp3"}, "", "", ""},
        {"0", "999", {}, "No extentions", "A filetype must have extentions", "MemoExtentions"},
        {"0", "999", {"  "}, "No extentions", "A filetype must have extentions", "MemoExtentions"},
        {"0",
         "999",
         {"mp3", "m*3"},
         "Illegal value",
         "Illegal characters in extentions",
         "MemoExtentions"},
        {"0",
         "999",
         {".mp3"},
         "Illegal value",
         "Illegal characters in extentions",
         "MemoExtentions"},
        {"0",
         "999",
         {"a|b"},
         "Illegal value",
         "Illegal characters in extentions",
         "MemoExtentions"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this case alone.
        io.shown.clear();
        // A fresh form each time, since a focus left by the case before could pass for the one
        // expected here.
        TFrameEditFileType frame = TFrameEditFileType::ForNewType();
        frame.EdSizeFrom = c.from;
        frame.EdSizeUntil = c.until;
        frame.MemoExtentions = c.lines;
        const bool accepted = frame.Accept();
        EXPECT_EQ(accepted, std::string(c.caption).empty()) << c.from << " " << c.until;
        if (accepted) {
            EXPECT_TRUE(io.shown.empty());
            continue;
        }
        ASSERT_EQ(io.shown.size(), 1u);
        EXPECT_EQ(io.Last().kind, "error");
        EXPECT_EQ(io.Last().caption, c.caption);
        EXPECT_EQ(io.Last().title, c.title);
        EXPECT_EQ(frame.focused, c.focus);
    }
    // A new form starts with the acceptable sizes 0 and 999 but without extensions, so the missing
    // extensions are what it is refused for.
    TFrameEditFileType empty = TFrameEditFileType::ForNewType();
    empty.Accept();
    EXPECT_EQ(io.Last().explanation, "A filetype without at least one extention is invalid");
}

TEST_F(FileTypesTest, FormLinesBecomeUpperCaseExtensionsWithTheirSharedFlag) {
    TFileType type;
    TFrameEditFileType frame = TFrameEditFileType::ForNewType();
    frame.EdFileType = "Mine";
    frame.EdSizeFrom = "";
    frame.EdSizeUntil = " 20";
    frame.cbSizeClass = 1;
    // "NOT SHARED: Mp3" becomes MP3 with the flag off. "o g g" loses its blanks, and the empty
    // line gives no extension. "x:wav" keeps only what follows the colon and stays shared, because
    // other text before a colon does not turn the flag off.
    frame.MemoExtentions = {"NOT SHARED: Mp3", "o g g", "", "x:wav"};
    frame.FillType(type);
    EXPECT_EQ(type.Description, "Mine");
    EXPECT_EQ(type.MinSize, 0);
    EXPECT_EQ(type.MaxSize, 20);
    EXPECT_EQ(type.SizeUnit, 1);
    EXPECT_EQ(ExtensionsOf(type),
              (std::vector<Extension>{{"MP3", false}, {"OGG", true}, {"WAV", true}}));

    // The way back: the form writes the prefix again for an extension that is not shared. Opening
    // and accepting a type unchanged therefore keeps its flags.
    const TFrameEditFileType shown = TFrameEditFileType::ForType(type);
    EXPECT_EQ(shown.Caption(), "Edit file type Mine");
    EXPECT_EQ(shown.MemoExtentions, (std::vector<std::string>{"NOT SHARED: MP3", "OGG", "WAV"}));
    EXPECT_EQ(shown.EdSizeUntil, "20");
    EXPECT_EQ(shown.cbSizeClass, 1);
}

TEST_F(FileTypesTest, AddedTypeGetsTheNextNumberBeforeDangerous) {
    NumberedTypes(2);
    // Plays the user while the dialog is open. The expectations run before the fields are changed,
    // so they see the values a new form starts with. The cast to a reference throws if another
    // kind of form is opened.
    io.fill = [](EditFrame& form) {
        auto& frame = dynamic_cast<TFrameEditFileType&>(form);
        EXPECT_EQ(frame.EdSizeFrom, "0");
        EXPECT_EQ(frame.EdSizeUntil, "999");
        EXPECT_EQ(frame.cbSizeClass, 2);
        frame.EdFileType = "Books";
        frame.MemoExtentions = {"epub"};
    };
    fileTypes->AddFileTypeDialog();
    EXPECT_EQ(io.shown.front().caption, "Add a new file type");
    // The new type stands last in the list, after Dangerous, but gets number 3: the 999 is left
    // out when the next free number is chosen.
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{1, 2, 999, 3}));
    EXPECT_EQ(fileTypes->GetTypeExtensions(3), "EPUB");

    // A refused form adds nothing.
    io.fill = [](EditFrame& form) { dynamic_cast<TFrameEditFileType&>(form).MemoExtentions = {}; };
    fileTypes->AddFileTypeDialog();
    // T1, T2, Dangerous and the Books type added above.
    EXPECT_EQ(Branches.fileTypes->ChildCount, 4);
}

// Lowering "every higher index" would make Dangerous 998, and the buttons, the searches and
// the blocking that know it by 999 would lose it: it keeps its number.
TEST_F(FileTypesTest, RemovingAMiddleTypeRenumbersTypesAndSearchesMendedDangerousKeeps999) {
    NumberedTypes(4);
    std::vector<int32_t> dropped;
    FileTypeSearches.DropSearchesOfType = [&](int32_t type) { dropped.push_back(type); };
    // RemoveFileType takes a type out of the list but does not destroy it. That happens at this
    // table's next ClockTick, so the reference to the second type must not be used after it.
    tDPTBackground table{ProcessHandlers{}};
    TFileType& second = *fileTypes->FindTypeByIndex(2);

    fileTypes->RemoveFileType(second); // answered "no"
    EXPECT_EQ(io.Last().caption, "Remove filetype?");
    EXPECT_EQ(io.Last().title, "Remove filetype T2?");
    EXPECT_EQ(io.Last().explanation,
              "Removing a filetype means that all searches using that filetype\ralso will be "
              "removed and that you cannot put new searches with\rthis filetype.");
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{1, 2, 3, 4, 999}));

    // Queues one "yes" for the next question. With no answer queued, as above, a question counts
    // as answered "no".
    io.answers = {true};
    fileTypes->RemoveFileType(second);
    // The hook is called once, with the number the removed type had. After the renumbering 2
    // belongs to T3, whose searches must survive.
    EXPECT_EQ(dropped, std::vector<int32_t>{2});
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{1, 2, 3, 999})) << "3 and 4 became 2 and 3";
    EXPECT_EQ(fileTypes->GetTypeName(2), "T3");
    EXPECT_EQ(fileTypes->GetTypeName(3), "T4");
    table.ClockTick(); // destroys the removed type

    // An unchanged count shows that the request is turned down before any question is put to the
    // user.
    const size_t asked = io.shown.size();
    fileTypes->RemoveFileType(*fileTypes->FindDangerousType());
    EXPECT_EQ(io.shown.size(), asked) << "Dangerous is never removed";
    EXPECT_NE(fileTypes->FindDangerousType(), nullptr);
}

TEST_F(FileTypesTest, MovingExchangesNumbersWithTheNeighbour) {
    NumberedTypes(3);
    std::vector<std::pair<int32_t, int32_t>> swapped;
    FileTypeSearches.SwapTypeNumbers = [&](int32_t a, int32_t b) { swapped.emplace_back(a, b); };
    // The types are held by reference because their numbers change below: after the first move
    // FindTypeByIndex(1) finds T2, not this one.
    TFileType& first = *fileTypes->FindTypeByIndex(1);
    TFileType& third = *fileTypes->FindTypeByIndex(3);
    TFileType& dangerous = *fileTypes->FindDangerousType();

    const struct {
        const TFileType& type;
        bool up, down, remove;
    } buttons[] = {{first, false, true, true},
                   {*fileTypes->FindTypeByIndex(2), true, true, true},
                   {third, true, false, true},
                   {dangerous, false, false, false}};
    // Button 2 moves up, 3 moves down and 4 removes. The last ordinary type cannot move down,
    // since Dangerous does not trade its number.
    for (const auto& b : buttons) {
        EXPECT_EQ(b.type.IsButtonEnabled(2), b.up) << b.type.Description;
        EXPECT_EQ(b.type.IsButtonEnabled(3), b.down) << b.type.Description;
        EXPECT_EQ(b.type.IsButtonEnabled(4), b.remove) << b.type.Description;
    }

    // T1 goes from 1 to 2 and T2 takes 1. Then T3 goes from 3 to 2 and T1 takes 3. The hook
    // receives the moved type's old number first and the neighbour's second, hence the pairs 1, 2
    // and 3, 2. The two refused moves after that add no pair.
    fileTypes->MoveDown(first);
    EXPECT_EQ(first.DisplayIndex, 2);
    EXPECT_EQ(fileTypes->GetTypeName(1), "T2");
    fileTypes->MoveUp(third);
    EXPECT_EQ(third.DisplayIndex, 2);
    EXPECT_EQ(first.DisplayIndex, 3);
    fileTypes->MoveUp(*fileTypes->FindTypeByIndex(1)); // nothing above 1
    fileTypes->MoveDown(dangerous);
    EXPECT_EQ(swapped, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 2}}));
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{3, 1, 2, 999})) << "the list order stays";
}

TEST_F(FileTypesTest, RestoreDefaultsRebuildsAndTurnsBlockingOn) {
    // These settings have no effect while NumberedTypes fills the list, and are read only when the
    // defaults are restored.
    Settings({{301, "@Audio;0;0;0"}, {302, "mp3"}, {101, "exe"}});
    NumberedTypes(3);
    int droppedAll = 0;
    FileTypeSearches.DropAllSearches = [&] { ++droppedAll; };

    fileTypes->RestoreDefaultFileTypes(); // answered "no"
    EXPECT_EQ(io.Last().caption, "Restore default file types");
    EXPECT_EQ(io.Last().title, "Restore default file types\rand remove all searches");
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{1, 2, 3, 999}));
    EXPECT_EQ(droppedAll, 0);

    io.answers = {true};
    fileTypes->RestoreDefaultFileTypes();
    EXPECT_EQ(droppedAll, 1);
    // The opposite of the first build, which leaves blocking off: restoring the defaults has to
    // end with it on.
    EXPECT_TRUE(root->BlockDangerous);
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{1, 999}));
    EXPECT_EQ(fileTypes->GetTypeExtensions(1), "mp3");
    // Dangerous is filled by the restore itself, with no separate call of LoadDangerousExtensions.
    EXPECT_EQ(fileTypes->FindDangerousType()->ExtensionList(), "exe");
}

TEST_F(FileTypesTest, SettingsFormSwitchesBlocking) {
    fileTypes = std::make_unique<tDPTFileType>();
    io.fill = [](EditFrame& form) {
        auto& frame = dynamic_cast<TFrameSettingsFileTypeLst&>(form);
        EXPECT_FALSE(frame.cbAutoBlock);
        frame.cbAutoBlock = true;
    };
    fileTypes->FileTypeSettingsDialog();
    EXPECT_EQ(io.Last().caption, "Filetypes Settings");
    EXPECT_TRUE(root->BlockDangerous);
    int style = 0;
    EXPECT_EQ(Branches.fileTypes->GetDetailCell(0, 1, style),
              "Automatically block potentional dangerous files = ON");
    // The one type counted here is Dangerous, which exists even without settings.
    EXPECT_EQ(Branches.fileTypes->GetDetailCell(0, 0, style), "1 file types");
}

TEST_F(FileTypesTest, RecordsSurviveSaveAndLoad) {
    TFileTypeLst list;
    list.SortMode = 101;
    TFileType* type = list.AddType(4, "Clips", 2, 70, 2);
    type->AddExtension("avi", true);
    // One extension in capitals and not shared, one in small letters and shared: neither the
    // spelling nor the flag may change on the way through the file.
    type->AddExtension("MKV", false);
    list.AddType(999, "Dangerous", 0, 0, 0);

    const auto loaded = SaveAndLoad(list);
    EXPECT_EQ(loaded->SortMode, 101);
    ASSERT_EQ(loaded->ChildCount, 2);
    const auto& clips = *static_cast<const TFileType*>(loaded->FirstChild);
    EXPECT_EQ(clips.DisplayIndex, 4);
    EXPECT_EQ(clips.Description, "Clips");
    EXPECT_EQ(clips.MinSize, 2);
    EXPECT_EQ(clips.MaxSize, 70);
    EXPECT_EQ(clips.SizeUnit, 2);
    EXPECT_EQ(ExtensionsOf(clips), (std::vector<Extension>{{"avi", true}, {"MKV", false}}));
    EXPECT_EQ(static_cast<const TFileType*>(loaded->LastChild)->DisplayIndex, 999);
}

TEST_F(FileTypesTest, SizeTextAndSortModes) {
    // Two zeros give no text at all. A maximum of 0 beside a real minimum leaves its place blank,
    // which is why "5 -  KB" has two spaces, while a minimum of 0 is written out.
    const struct {
        int32_t minimum, maximum;
        uint8_t unit;
        const char* text;
    } sizes[] = {
        {0, 0, 2, ""}, {1, 20, 2, "1 - 20 MB"}, {5, 0, 1, "5 -  KB"}, {0, 300, 0, "0 - 300 bytes"}};
    for (const auto& s : sizes) {
        TFileType type;
        type.MinSize = s.minimum;
        type.MaxSize = s.maximum;
        type.SizeUnit = s.unit;
        EXPECT_EQ(type.SizeText(), s.text);
    }

    // Two types share the description "a", so sorting by description also has to settle a tie.
    TFileTypeLst& list = *Branches.fileTypes;
    list.AddType(2, "b", 0, 10, 0);
    list.AddType(1, "a", 0, 20, 0);
    list.AddType(3, "a", 0, 5, 0);
    const auto order = [&] {
        std::vector<int32_t> numbers;
        for (const TData* c = list.FirstChild; c; c = c->Next)
            numbers.push_back(static_cast<const TFileType*>(c)->DisplayIndex);
        return numbers;
    };
    list.SortMode = 101; // description ascending, ties by display index ascending
    list.Sort();
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 3, 2}));
    list.SortMode = 6; // maximum descending
    list.Sort();
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3}));
    // Mode 103 gives 1, 2, 3 and mode 3 the reverse: adding 100 to a mode turns its direction.
    list.SortMode = 103;
    list.Sort();
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3}));
    list.SortMode = 3;
    list.Sort();
    EXPECT_EQ(order(), (std::vector<int32_t>{3, 2, 1}));
}
