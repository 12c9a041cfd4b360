/*
 * Keeps a capped history of completed downloads and shows it as a sortable list. Each entry stores
 * the facts at completion and a library index; the present name and path are looked up through
 * that index when asked for, and turn to "N/A" once the library no longer finds the file.
 * Renaming, moving and deleting are passed to the library, after which the entry reports itself
 * changed. The list drops its oldest entry when an added one takes it over the limit.
 */
#include "downloads/RecentDownloadLst.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/PathText.h"
#include "sharing/SharedFile.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr uint8_t RecentTag = 25;
constexpr int RecentImage = 14;
constexpr int HelpTopic = 562;
constexpr int ClearButton = 1;
enum EntryButton : int { PlayButton = 1, RenameButton, MoveButton, DeleteButton, RemoveButton };
constexpr uint32_t TooltipBackground = 0xFFFFE1;
constexpr const char* NotAvailable = "N/A";

// Files written before the hash was kept lack it; with no root the file is our own format.
bool FileHasHashes() {
    return !Branches.root || Branches.root->DataFileVersion >= 5;
}

// The cast is unchecked and holds as long as the list has tRecentDownload children only.
const tRecentDownload& Entry(const TData* node) {
    return static_cast<const tRecentDownload&>(*node);
}

template <class T> int Order(const T& a, const T& b) {
    return (a > b) - (a < b);
}

// Each key falls back to the next of its mode; 0 when the whole chain ties.
int CompareFrom(int key, const tRecentDownload& x, const tRecentDownload& y) {
    // Key 1 runs the longest chain, 1, 5, 2, 3, 4, which is exactly five steps. Key 2 with equal
    // sizes goes on to the completion time and then the path.
    for (int step = 0; step < 5 && key != 0; ++step) {
        int order = 0;
        int next = 0;
        switch (key) {
        case 1:
            order = CompareTextNoCase(x.CurrentFileName(), y.CurrentFileName()), next = 5;
            break;
        case 2:
            order = Order(x.FileSize, y.FileSize), next = 3;
            break;
        case 3:
            order = Order(x.CompletedAt, y.CompletedAt), next = 4;
            break;
        case 4:
            order = x.CurrentPath().compare(y.CurrentPath()), next = 0;
            break;
        case 5:
            order = CompareTextNoCase(x.FileName, y.FileName), next = 2;
            break;
        default:
            return 0;
        }
        if (order != 0) return order < 0 ? -1 : 1;
        key = next;
    }
    return 0;
}
} // namespace

tRecentDownload::tRecentDownload() {
    Persistent = true;
    Tag = RecentTag;
    ImageIndex = RecentImage;
    DetailHeight = 105;
    DetailGridWidth = 2000;
    // Two columns and six rows are what GetDetailCell can fill; a new row needs a change in both.
    DetailColCount = 2;
    DetailRowCount = 6;
}

// Asks the library afresh on each call; null means that there is no library or that it doesn't
// find the index. A stored pointer could dangle once the file object is freed.
TSharedFile* tRecentDownload::LibraryFile() const {
    return DPTSharedFile ? DPTSharedFile->FindFileByIndex(uint32_t(LibraryIndex)) : nullptr;
}

std::string tRecentDownload::CurrentFileName() const {
    const TSharedFile* file = LibraryFile();
    return file ? std::string(file->FileName()) : NotAvailable;
}

std::string tRecentDownload::CurrentPath() const {
    const TSharedFile* file = LibraryFile();
    return file ? WithoutTrailingSlash(file->Directory()) : NotAvailable;
}

void tRecentDownload::PlayRecent() {
    if (TSharedFile* file = LibraryFile()) DPTSharedFile->PlayFile(*file);
}

void tRecentDownload::RenameRecent() {
    if (TSharedFile* file = LibraryFile()) DPTSharedFile->RenameSharedFile(*file);
    Changed();
}

void tRecentDownload::MoveRecent() {
    if (TSharedFile* file = LibraryFile()) DPTSharedFile->MoveSharedFile(*file);
    Changed();
}

void tRecentDownload::DeleteRecent() {
    if (TSharedFile* file = LibraryFile()) DPTSharedFile->DeleteSharedFile(*file);
    // The library file waits for the clock to go; the entry must show it gone at once.
    if (Background) Background->ClockTick();
    Changed();
}

// Called from the entry's own button, so deleting it here would destroy the object while its
// method and the button's callback are still running. Without a background object the entry stays.
void tRecentDownload::RemoveEntry() {
    if (Background) Background->DisposeLater(this);
}

// The order is the file format and must match LoadFromFile. With the hash last, files that lack it
// read the same up to there.
void tRecentDownload::SaveToFile(TextFile& f) {
    WriteString(f, FileName);
    WriteInteger(f, FileSize);
    WriteDateTime(f, CompletedAt);
    WriteInteger(f, LibraryIndex);
    WriteString(f, Hash);
}

void tRecentDownload::LoadFromFile(TextFile& f) {
    FileName = ReadString(f);
    FileSize = ReadInteger(f);
    CompletedAt = ReadDateTime(f);
    LibraryIndex = ReadInteger(f);
    // Reading a hash that was never written would swallow the next value in the file and shift
    // what follows.
    Hash = FileHasHashes() ? ReadString(f) : std::string();
}

int tRecentDownload::GetDetailColWidth(int column) const {
    return column == 0 ? 130 : 2000;
}

std::string tRecentDownload::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    static const char* const labels[6] = {"Downloaded filename", "Current filename", "Size",
                                          "Exact size",          "Date/time",        "Path"};
    if (row < 0 || row > 5 || column < 0 || column > 1) return {};
    if (column == 0) return labels[row];
    switch (row) {
    case 0:
        return FileName;
    case 1:
        return CurrentFileName();
    case 2:
        return FormatSize(FileSize);
    case 3:
        return FormatCount(FileSize);
    case 4:
        return FormatDateTime(CompletedAt);
    default:
        return CurrentPath();
    }
}

void tRecentDownload::FillButtonBar(ButtonBar& bar) {
    bar.AddLeft(
        "Play", PlayButton, [this] { PlayRecent(); }, 1);
    bar.AddLeft(
        "Rename", RenameButton, [this] { RenameRecent(); }, 1);
    bar.AddLeft(
        "Move", MoveButton, [this] { MoveRecent(); }, 1);
    bar.AddLeft(
        "Delete", DeleteButton, [this] { DeleteRecent(); }, 1);
    bar.AddLeft(
        "Remove from list", RemoveButton, [this] { RemoveEntry(); }, 2);
}

bool tRecentDownload::IsButtonEnabled(int buttonId) const {
    // Removal concerns just the entry, so it works without a library file; the other buttons need
    // one.
    return buttonId == RemoveButton || LibraryFile() != nullptr;
}

std::string tRecentDownload::GetCellText(int column) const {
    switch (column) {
    case 0:
        // An entry whose file is gone shows the name it was downloaded under, such as "[N/A]
        // song.mp3".
        return LibraryFile() ? CurrentFileName()
                             : "[" + std::string(NotAvailable) + "] " + FileName;
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatDateTime(CompletedAt);
    case 3:
        return CurrentPath();
    default:
        return {};
    }
}

void tRecentDownload::Open() {
    PlayRecent();
}

void tRecentDownload::KeyPressed(char key) {
    if (key == '\r')
        PlayRecent();
    else if (key == '.') // the Delete key
        DeleteRecent();
}

tRecentDownloadLst::tRecentDownloadLst() {
    Persistent = true;
    Tag = RecentTag;
    ShowInTree = true;
    ImageIndex = RecentImage;
    // Key 3 is the completion time, and without 100 added it sorts downwards, latest first.
    SortMode = 3;
    ColumnCount = 4;
    DetailHeight = 120;
}

void tRecentDownloadLst::AddRecentDownload(std::string_view fileName, int32_t fileSize,
                                           std::string_view hash, int32_t libraryIndex,
                                           double completedAt) {
    auto entry = std::make_unique<tRecentDownload>();
    entry->FileName = fileName;
    entry->FileSize = fileSize;
    entry->Hash = hash;
    entry->LibraryIndex = libraryIndex;
    entry->CompletedAt = completedAt;
    // The fields must be set before this call, since the trimming in AddChild reads CompletedAt.
    // The list takes ownership and may delete the entry at once if it is the oldest, so it must
    // not be used afterwards.
    AddChild(entry.release());
}

const tRecentDownload* tRecentDownloadLst::FindRecent(std::string_view fileName, int32_t fileSize,
                                                      std::string_view hash) const {
    for (const TData* child = FirstChild; child; child = child->Next) {
        const tRecentDownload& entry = Entry(child);
        if (entry.FileSize != fileSize) continue;
        // The size has to agree in either case. An empty hash must not match, or entries without
        // one would be taken for the same file as soon as their sizes agree.
        if (SameTextNoCase(entry.FileName, fileName) || (!hash.empty() && entry.Hash == hash))
            return &entry;
    }
    return nullptr;
}

void tRecentDownloadLst::ClearList() {
    if (!UserIO || !UserIO->Question("Clear list?", "Clear list?",
                                     "Remove all files from this list?\r"
                                     "The file will be not deleted, but it will not longer be\r"
                                     "in this list of recent downloads."))
        return;
    // One refresh for the whole list, not one per entry.
    const bool refresh = RefreshEnabled;
    RefreshEnabled = false;
    while (FirstChild)
        delete FirstChild;
    // Put back to its former value and not simply to true, so a caller that had switched
    // refreshing off keeps it off. Changed follows, when refreshing is possible again.
    RefreshEnabled = refresh;
    Changed();
}

// Children may stand in any order, so the whole list is searched for the earliest completion time,
// and equal times are settled by the lower CreationId. The loop relies on a deletion lowering
// ChildCount.
void tRecentDownloadLst::AddChild(TData* child) {
    TData::AddChild(child);
    while (ChildCount > MaxEntries) {
        TData* oldest = FirstChild;
        for (TData* c = oldest->Next; c; c = c->Next) {
            const double at = Entry(c).CompletedAt, oldestAt = Entry(oldest).CompletedAt;
            if (at < oldestAt || (at == oldestAt && c->CreationId < oldest->CreationId)) oldest = c;
        }
        delete oldest;
    }
}

// A mode over 100 means ascending: 103 is key 3 upwards, 3 is key 3 downwards. Unknown keys and
// complete ties go to the base class with the mode unchanged.
bool tRecentDownloadLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    const bool ascending = mode > 100;
    const int key = ascending ? mode - 100 : mode;
    if (key < 1 || key > 5) return TData::CompareChildren(mode, x, y);
    const int order = CompareFrom(key, Entry(x), Entry(y));
    if (order == 0) return TData::CompareChildren(mode, x, y);
    return ascending ? order < 0 : order > 0;
}

void tRecentDownloadLst::SaveToFile(TextFile& f) {
    // Written ahead of the base data because LoadFromFile reads it first.
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void tRecentDownloadLst::LoadFromFile(TextFile& f) {
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void tRecentDownloadLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<tRecentDownload>(f);
}

void tRecentDownloadLst::BuildDetailPanel(PanelBuilder& panel) {
    const int info = panel.AddFramedPanel(0, 30, 5, 440, 110, TooltipBackground);
    panel.AddLabel(info, 5, 2, "Here you see the most recent downloads which Vandrel completed");
    panel.AddLabel(info, 5, 20,
                   "You can use this list to verify your downloads and organize your files.");
    panel.AddLabel(info, 5, 45,
                   "In searches you can choose to hide recent downloads. In that case files that "
                   "are in this list");
    panel.AddLabel(info, 5, 60,
                   "will be not shown in your results, so you don't download the same file over "
                   "and over.");
    panel.AddLabel(info, 5, 90, FileListCountText(ChildCount, MaxEntries));
}

void tRecentDownloadLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Clear list", ClearButton, [this] { ClearList(); }, 1);
}

bool tRecentDownloadLst::IsButtonEnabled(int buttonId) const {
    return buttonId != ClearButton || ChildCount > 0;
}

ColumnHeader tRecentDownloadLst::GetColumnHeader(int column) const {
    // Must agree with ColumnCount and with GetCellText, which has texts for columns 0 to 3.
    static const ColumnHeader Columns[] = {
        {"File", 370, false},
        {"Size", 80, true},
        {"Date/Time", 110, true},
        {"Current path", 350, false},
    };
    return ColumnOf(Columns, column);
}
