/*
 * Keeps the list of files that searches must not show, one child node per file with its name,
 * size, date and hash. AddExcluded either renews the date of an entry it already has or appends a
 * new one, and IsExcluded answers whether an offered file matches. AddChild and RemoveChild keep
 * the size index in step with the child list, so the lookup visits just the entries of one size.
 * AddChild also enforces the limit, which is why an entry has to be filled in before it is added.
 */
#include "search/ExcludeFileLst.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr uint8_t ExcludeTag = 24;
constexpr int ExcludeImage = 15;
// Both ids can be 1 because one belongs to the bar of an entry and the other to the bar of the
// list.
constexpr int RemoveButton = 1;
constexpr int ClearButton = 1;
constexpr int HelpTopic = 564;
constexpr uint32_t TooltipBackground = 0xFFFFE1;

// Files written before the hash was kept lack it; with no root the file is our own format.
bool FileHasHashes() {
    // Below version 5 an entry ends after its date, so reading a hash there would swallow the
    // start of whatever follows.
    return !Branches.root || Branches.root->DataFileVersion >= 5;
}

const tExcludeFile& Entry(const TData* node) {
    // The cast is unchecked, so it may be used just on nodes known to be tExcludeFile.
    return static_cast<const tExcludeFile&>(*node);
}

// Key 1 name (any letter case), 2 size, 3 date; each tie goes to the next key and the last
// to the creation order.
int CompareFrom(int key, const tExcludeFile& x, const tExcludeFile& y) {
    switch (key) {
    case 1:
        if (const int c = CompareTextNoCase(x.FileName, y.FileName)) return c;
        [[fallthrough]];
    case 2:
        if (x.FileSize != y.FileSize) return x.FileSize < y.FileSize ? -1 : 1;
        [[fallthrough]];
    // Key 3 enters here directly, keys 1 and 2 after a tie. The creation id settles equal dates,
    // so 0 is left for a node compared with itself.
    default:
        if (x.ExcludedSince != y.ExcludedSince) return x.ExcludedSince < y.ExcludedSince ? -1 : 1;
        return x.CreationId < y.CreationId ? -1 : (x.CreationId > y.CreationId ? 1 : 0);
    }
}
} // namespace

tExcludeFile::tExcludeFile() {
    Persistent = true;
    Tag = ExcludeTag;
    ImageIndex = ExcludeImage;
    DetailHeight = 75;
    DetailGridWidth = 2000;
    DetailColCount = 2;
    DetailRowCount = 4;
}

void tExcludeFile::RemoveEntry() {
    // The entry's own button and key handlers call this, so deleting at once would free the object
    // while its method still runs. Without Background the entry stays.
    if (Background) Background->DisposeLater(this);
}

void tExcludeFile::SaveToFile(TextFile& f) {
    // LoadFromFile reads the fields in exactly this order. The hash stands last, so for older
    // files the load just leaves out its final read.
    WriteString(f, FileName);
    WriteInteger(f, FileSize);
    WriteDateTime(f, ExcludedSince);
    WriteString(f, Hash);
}

void tExcludeFile::LoadFromFile(TextFile& f) {
    FileName = ReadString(f);
    FileSize = ReadInteger(f);
    ExcludedSince = ReadDateTime(f);
    Hash = FileHasHashes() ? ReadString(f) : std::string();
}

int tExcludeFile::GetDetailColWidth(int column) const {
    return column == 0 ? 130 : 2000;
}

std::string tExcludeFile::GetDetailCell(int column, int row, int& style) const {
    // Set before the range check, so the caller gets a defined style even for a row that yields an
    // empty cell.
    style = column == 0 ? StyleBold : 0;
    static const char* const labels[4] = {"Filename", "Size", "Exact size", "Excluded since"};
    if (row < 0 || row > 3) return {};
    if (column == 0) return labels[row];
    switch (row) {
    case 0:
        return FileName;
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatCount(FileSize);
    default:
        return FormatDateTime(ExcludedSince);
    }
}

void tExcludeFile::FillButtonBar(ButtonBar& bar) {
    bar.AddLeft(
        "Remove", RemoveButton, [this] { RemoveEntry(); }, 1);
}

std::string tExcludeFile::GetCellText(int column) const {
    switch (column) {
    case 0:
        return FileName;
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatDateTime(ExcludedSince);
    default:
        return {};
    }
}

void tExcludeFile::KeyPressed(char key) {
    if (key == '.') RemoveEntry(); // the Delete key arrives as "."
}

tExcludeFileLst::tExcludeFileLst() {
    Persistent = true;
    Tag = ExcludeTag;
    ShowInTree = true;
    ImageIndex = ExcludeImage;
    SortMode = 3;
    ColumnCount = 3;
    DetailHeight = 120;
}

bool tExcludeFileLst::IsExcluded(std::string_view name, int32_t size, std::string_view hash) const {
    auto [at, end] = bySize_.OfSize(size);
    for (; at != end; ++at) {
        const tExcludeFile& entry = Entry(at->second);
        // An entry without a hash can match by name alone. Without the test for empty, an entry
        // and an offer that both lack a hash would compare equal, and every hashless file of that
        // size would be excluded.
        if (SameTextNoCase(entry.FileName, name) || (!entry.Hash.empty() && entry.Hash == hash))
            return true;
    }
    return false;
}

void tExcludeFileLst::AddExcluded(std::string_view name, int32_t size, std::string_view hash) {
    // Trimming serves the comparison alone; a new entry stores the name as it came.
    const std::string_view trimmed = TrimText(name);
    for (TData* child = FirstChild; child; child = child->Next) {
        auto& entry = static_cast<tExcludeFile&>(*child);
        if (entry.FileSize == size && SameTextNoCase(TrimText(entry.FileName), trimmed)) {
            // The renewed date makes this the youngest entry, so it is the last to go when the
            // list overflows. The list itself does not grow.
            entry.ExcludedSince = Now();
            entry.Changed();
            return;
        }
    }
    // All fields are set before AddChild, which reads the size for the index and the date for the
    // limit. In a full list an entry still dated 0 would count as the oldest and be freed at once.
    auto entry = std::make_unique<tExcludeFile>();
    entry->FileName = name;
    entry->FileSize = size;
    entry->ExcludedSince = Now();
    entry->Hash = hash;
    AddChild(entry.release());
}

void tExcludeFileLst::ClearList() {
    // With no UserIO the question cannot be asked, and nothing is removed.
    if (!UserIO || !UserIO->Question("Clear list?", "Clear list?",
                                     "Remove all files from this list?\r"
                                     "When this files will be found again, they will appear "
                                     "again\rin your searchresults."))
        return;
    RemoveAll();
}

void tExcludeFileLst::RemoveAll() {
    // One refresh for the whole list, not one per entry.
    const bool refresh = RefreshEnabled;
    RefreshEnabled = false;
    // The loop ends because a deleted child unlinks itself, which moves FirstChild on to the next
    // one.
    while (FirstChild)
        delete FirstChild;
    // The earlier value comes back rather than true, so a caller that had switched refreshing off
    // keeps it off.
    RefreshEnabled = refresh;
    Changed();
}

void tExcludeFileLst::AddChild(TData* child) {
    TData::AddChild(child);
    // Only a child that the base class really took in is indexed.
    if (child && child->Parent == this) {
        bySize_.Add(child, Entry(child).FileSize);
    }
    // The 301st entry triggers this. The oldest date loses, and of equal dates the smaller
    // creation id. The child just added can itself be the one freed, for instance with a very old
    // date, so its pointer must not be used after the call.
    while (ChildCount > MaxEntries) {
        TData* oldest = FirstChild;
        for (TData* c = oldest->Next; c; c = c->Next) {
            const double since = Entry(c).ExcludedSince, oldestSince = Entry(oldest).ExcludedSince;
            if (since < oldestSince || (since == oldestSince && c->CreationId < oldest->CreationId))
                oldest = c;
        }
        delete oldest;
    }
}

void tExcludeFileLst::RemoveChild(TData* child) {
    // This comes before the base call, since afterwards the child may no longer name this list as
    // its parent, and the index would keep a dangling pointer.
    if (child && child->Parent == this) bySize_.Remove(child);
    TData::RemoveChild(child);
}

bool tExcludeFileLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    // Mode 103 gives key 3 ascending, the longest excluded first; plain 3, the constructor's
    // default, gives the newest first.
    const bool ascending = mode > 100;
    const int key = ascending ? mode - 100 : mode;
    if (key < 1 || key > 3) return TData::CompareChildren(mode, x, y);
    const int order = CompareFrom(key, Entry(x), Entry(y));
    return ascending ? order < 0 : order > 0;
}

void tExcludeFileLst::SaveToFile(TextFile& f) {
    // The sort mode precedes the base class's part, and LoadFromFile relies on that order.
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void tExcludeFileLst::LoadFromFile(TextFile& f) {
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void tExcludeFileLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    // The tag is ignored: each child is read as a tExcludeFile.
    AddLoadedChild<tExcludeFile>(f);
}

void tExcludeFileLst::BuildDetailPanel(PanelBuilder& panel) {
    const int info = panel.AddFramedPanel(0, 30, 5, 470, 110, TooltipBackground);
    panel.AddLabel(info, 5, 2,
                   "Here you see the files you excluded in your searchresults or cancelled in "
                   "your downloads.");
    panel.AddLabel(info, 5, 20,
                   "Vandrel uses this list to not show this files again in new searchresults.");
    panel.AddLabel(info, 5, 45,
                   "So you are protected against being shown the same files which you don't "
                   "want over and over.");
    panel.AddLabel(info, 5, 60,
                   "In case you excluded or cancelled a file by mistake. You can remove it here "
                   "from this list.");
    panel.AddLabel(info, 5, 90, FileListCountText(ChildCount, MaxEntries));
}

void tExcludeFileLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Clear list", ClearButton, [this] { ClearList(); }, 1);
}

bool tExcludeFileLst::IsButtonEnabled(int buttonId) const {
    return buttonId != ClearButton || ChildCount > 0;
}

ColumnHeader tExcludeFileLst::GetColumnHeader(int column) const {
    static const ColumnHeader Columns[] = {
        {"File", 510, false},
        {"Size", 80, true},
        {"Excluded since", 110, true},
    };
    return ColumnOf(Columns, column);
}
