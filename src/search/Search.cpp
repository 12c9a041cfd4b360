/*
 * Holds the filters of one search and the results that passed them. An offered file goes through
 * Passes, then FindResult looks for a result it belongs to, or a new one is created while there is
 * room, and the peer is added to it as a source. The keyword and ignore rows must be set through
 * their setters, since matching uses derived copies. AddChild and RemoveChild keep the size index
 * in step with the child list, which merging and sorting depend on.
 */
#include "search/Search.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/SaveRequest.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "gnutella/DPT_Node.h"
#include "search/DPT_Search.h"
#include "search/ScanRecentFiles.h"
#include "search/SearchResult.h"
#include "sharing/DPT_FileType.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr uint8_t SearchTag = 4;
constexpr int SearchImage = 11;
constexpr int ModifyButton = 1;
constexpr int CopyButton = 2;
constexpr int ClearButton = 3;
constexpr int StopButton = 4;
constexpr int HelpTopic = 520;
constexpr char DeleteKey = '.';
constexpr char EnterKey = '\r';

const TSearchResult& ResultOf(const TData* node) {
    // Unchecked, so callers must already know that the node is a result.
    return *static_cast<const TSearchResult*>(node);
}

template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Key 1 name (case-sensitive), 2 size, 3 nodes, 4 filter status; ties go down the chain
// and finally to the creation order.
int CompareResults(int key, const TSearchResult& x, const TSearchResult& y) {
    // Each pass compares one key and moves on after a tie: 4 goes to 1, and 2 goes to 3 and then
    // 1. Key 1 returns in every case, which ends the loop. Two results of 700 bytes with three
    // nodes each are thus ordered by name.
    for (;;) {
        int c = 0;
        switch (key) {
        case 1:
            if ((c = x.FileName.compare(y.FileName)) != 0) return c < 0 ? -1 : 1;
            return Order(x.CreationId, y.CreationId);
        case 2:
            if ((c = Order(x.FileSize, y.FileSize)) != 0) return c;
            key = 3;
            break;
        case 3:
            if ((c = Order(x.ChildCount, y.ChildCount)) != 0) return c;
            key = 1;
            break;
        default:
            // GetFilterStatus is not a const method, hence the casts.
            c = Order(const_cast<TSearchResult&>(x).GetFilterStatus(),
                      const_cast<TSearchResult&>(y).GetFilterStatus());
            if (c != 0) return c;
            key = 1;
            break;
        }
    }
}

std::string Joined(const std::string& first, std::initializer_list<const std::string*> later) {
    std::string text = first;
    for (const std::string* row : later)
        if (!row->empty()) text += " || " + *row;
    return text;
}
} // namespace

// LastQueryTime starts at the present, so a new search counts as just queried.
TSearch::TSearch()
    : SaveDir(Branches.root ? Branches.root->DownloadDir : std::string()), LastQueryTime(Now()) {
    Persistent = true;
    Tag = SearchTag;
    ShowInTree = true;
    ShowParentIcon = true;
    ImageIndex = SearchImage;
    // Descending by nodes: the results with the most sources come first.
    SortMode = 3;
    ColumnCount = 4;
    DetailHeight = 80;
    DetailGridWidth = 2000;
    DetailColCount = 5;
    DetailRowCount = 4;
}

TSearch::~TSearch() {
    // The scan drops its pointer to this search, so a later step cannot offer files to a freed
    // object.
    if (RecentFileScan) RecentFileScan->Finish();
    // Freed here, while the index still exists for RemoveChild.
    while (FirstChild) {
        TData* child = FirstChild;
        // The flag is passed on before the delete, so the child's destructor can already see it.
        if (Destroying) child->Destroying = true;
        delete child;
    }
}

void TSearch::SetKeyWords(std::string row1, std::string row2, std::string row3) {
    KeyWords1 = std::move(row1);
    KeyWords2 = std::move(row2);
    KeyWords3 = std::move(row3);
    RowsChanged();
}

void TSearch::SetIgnore(std::string row1, std::string row2, std::string row3, std::string row4) {
    Ignore1 = std::move(row1);
    Ignore2 = std::move(row2);
    Ignore3 = std::move(row3);
    Ignore4 = std::move(row4);
    RowsChanged();
}

void TSearch::RowsChanged() {
    LowerAsciiInto(KeyWords1, KeyWordsLower1);
    LowerAsciiInto(KeyWords2, KeyWordsLower2);
    LowerAsciiInto(KeyWords3, KeyWordsLower3);
    LowerAsciiInto(Ignore1, IgnoreLower1);
    LowerAsciiInto(Ignore2, IgnoreLower2);
    LowerAsciiInto(Ignore3, IgnoreLower3);
    LowerAsciiInto(Ignore4, IgnoreLower4);
    // Built from the lower-case copies, so this has to follow them.
    keyWords_ = {RowWords(KeyWordsLower1), RowWords(KeyWordsLower2), RowWords(KeyWordsLower3)};
}

void TSearch::Offer(bool announced, std::string_view fileName, bool refresh, std::string_view hash,
                    int32_t port, std::string_view address, int32_t fileIndex, int32_t fileSize) {
    std::string lower;
    LowerAsciiInto(fileName, lower);
    TypeKeyCache typeKeys;
    // This overload serves a single file with its own lower-case name and key cache; in the other
    // one the caller supplies both.
    Offer({announced, fileName, lower, hash, port, address, fileIndex, fileSize}, refresh,
          typeKeys);
}

bool TSearch::Passes(const SearchOffer& offer, TypeKeyCache& typeKeys) const {
    if (!SizeWithinBounds(offer.fileSize, SizeFrom, SizeUntil, SizeClass)) return false;
    if (FileType != 0 && !ExtensionInKeys(offer.lowerName, typeKeys.Keys(FileType))) return false;
    // A name of exactly NameLimit bytes is already refused.
    if (offer.name.size() >= NameLimit) return false;
    // An empty first row switches the keyword test off, whatever the other rows hold. Otherwise
    // one row is enough, but all its words must occur: with the rows "red car" and "blue", the
    // name "blue sky.jpg" passes and "red sky.jpg" does not.
    if (!KeyWords1.empty()) {
        const std::string* lowerRows[] = {&KeyWordsLower1, &KeyWordsLower2, &KeyWordsLower3};
        bool any = false;
        for (std::size_t i = 0; i < 3 && !any; ++i)
            any = !lowerRows[i]->empty() && AllWordsIn(keyWords_[i], offer.lowerName);
        if (!any) return false;
    }
    // An ignore row is searched for as one piece of text, not word by word: "live mix" refuses
    // "live mix.mp3" but lets "live club mix.mp3" through.
    for (const std::string* ignore : {&IgnoreLower1, &IgnoreLower2, &IgnoreLower3, &IgnoreLower4})
        if (!ignore->empty() && offer.lowerName.find(*ignore) != std::string_view::npos)
            return false;
    return true;
}

TSearchResult* TSearch::FindResult(int32_t size, std::string_view hash,
                                   std::string_view lowerName) const {
    const auto same = [&](const TSearchResult& r) {
        // Results without a hash can be matched by name alone; two empty hashes do not count as
        // equal.
        return (!r.Hash.empty() && r.Hash == hash) || SameTextNoCase(r.FileName, lowerName);
    };
    auto [at, end] = bySize_.OfSize(size);
    // With no match or one, the child list is never walked. A second match forces the walk,
    // because the order in the index need not be the order in the list.
    TSearchResult* found = nullptr;
    for (; at != end; ++at) {
        if (!same(*at->second)) continue;
        if (found) {
            // Two candidates: the list order decides.
            for (TData* c = FirstChild; c; c = c->Next)
                if (bySize_.Holds(c, size) && same(ResultOf(c)))
                    return static_cast<TSearchResult*>(c);
        }
        found = at->second;
    }
    return found;
}

void TSearch::Offer(const SearchOffer& offer, bool refresh, TypeKeyCache& typeKeys) {
    if (!Passes(offer, typeKeys)) return;
    TSearchResult* result = FindResult(offer.fileSize, offer.hash, offer.lowerName);
    // The limit stops new results only. A full search still gains sources for the results it has,
    // since the lookup comes first. Other children do not count towards it.
    if (!result && int(bySize_.Count()) < MaxResults) {
        auto created = std::make_unique<TSearchResult>();
        created->FileName = offer.name;
        created->FileSize = offer.fileSize;
        created->Hash = offer.hash;
        result = created.get();
        // The size is set before this call because AddChild files the result under it. IsAccepted
        // is asked once the result belongs to the search; a refused one is deleted again and no
        // source is recorded.
        AddChild(created.release());
        if (!result->IsAccepted()) {
            delete result;
            result = nullptr;
        }
        Changed();
    }
    if (!result) return;
    result->AddSource(offer.announced, offer.address, offer.hash, offer.name, offer.fileIndex,
                      offer.port);
    // A refresh repeats sources the search already knew, so it must not count as a new sighting of
    // the peer.
    if (!refresh) DPTNode.ReportSourceSighting(offer.address, offer.port);
    // A result first seen without a hash takes over the first one offered. From then on a file of
    // the same size and hash merges with it even under another name.
    if (result->Hash.empty()) result->Hash = offer.hash;
    result->Changed();
}

void TSearch::ClearResults() {
    const bool refresh = RefreshEnabled;
    RefreshEnabled = false;
    while (FirstChild)
        delete FirstChild;
    RefreshEnabled = refresh;
    Changed();
    // If the grid lists this search, the row on show may be one of the results just freed.
    if (PresentationActive() && Presentation->GridListedNode() == this) ShowRow(nullptr);
}

void TSearch::StopSearch() {
    if (RecentFileScan) RecentFileScan->Finish();
    // Detached first, so the search is gone from the tree, and from the save requested next, while
    // its disposal is still pending.
    if (Parent) Parent->RemoveChild(this);
    RequestDataSave();
    // Usually a handler of this very search is still running, so the deletion is put off. Without
    // Background it happens at once, and callers must not touch the search after this call.
    if (Background)
        Background->DisposeLater(this);
    else
        delete this;
}

std::string TSearch::KeyWordsText() const {
    return Joined(KeyWords1, {&KeyWords2, &KeyWords3});
}

std::string TSearch::IgnoreText() const {
    return Joined(Ignore1, {&Ignore2, &Ignore3, &Ignore4});
}

std::string TSearch::SizeRangeText() const {
    // Two zeros mean no bounds and give an empty text. From 10 until 20 in class 1 gives "10 - 20
    // KB"; with an upper bound of 0 the place after the dash stays empty.
    if (SizeFrom == 0 && SizeUntil == 0) return {};
    std::string text = std::to_string(SizeFrom) + " - ";
    if (SizeUntil != 0) text += std::to_string(SizeUntil);
    static const char* const units[] = {" bytes", " KB", " MB"};
    // LoadFromFile takes the class unchecked, so a value above 2 gets no unit instead of reading
    // past the array.
    if (SizeClass <= 2) text += units[SizeClass];
    return text;
}

std::string TSearch::TypeName() const {
    if (FileType == 0) return "All";
    return DPTFileType ? DPTFileType->GetTypeName(FileType) : std::string();
}

void TSearch::AddChild(TData* child) {
    TData::AddChild(child);
    // A node waiting for disposal may be adopted here; only results take part in merges.
    if (!child || child->Parent != this) return;
    if (auto* result = dynamic_cast<TSearchResult*>(child)) {
        bySize_.Add(result, result->FileSize);
    } else {
        ++otherChildren_;
    }
}

TSearchResult* TSearch::AsResult(TData* child) const {
    // With no other children each child is a result, and the index lookup can be skipped.
    if (otherChildren_ == 0) return static_cast<TSearchResult*>(child);
    return bySize_.Contains(child) ? static_cast<TSearchResult*>(child) : nullptr;
}

void TSearch::RemoveChild(TData* child) {
    // Remove fails for a child that was never indexed, which is how the others are counted down. A
    // dynamic_cast would not do here, because a child in the middle of its destruction may no
    // longer be a TSearchResult.
    if (child && child->Parent == this && !bySize_.Remove(child)) --otherChildren_;
    TData::RemoveChild(child);
}

bool TSearch::CompareChildren(int mode, const TData* x, const TData* y) const {
    const bool ascending = mode > 100;
    const int key = ascending ? mode - 100 : mode;
    // Both nodes must be indexed results before they may be cast; anything else is left to the
    // base class. Mode 103 sorts by nodes ascending, 3 descending.
    if (key < 1 || key > 4 || !bySize_.Contains(x) || !bySize_.Contains(y))
        return TData::CompareChildren(mode, x, y);
    const int order = CompareResults(key, ResultOf(x), ResultOf(y));
    return ascending ? order < 0 : order > 0;
}

void TSearch::SaveToFile(TextFile& f) {
    // The order of these writes is the file format, and LoadFromFile has to mirror it.
    WriteByte(f, FileType);
    WriteBoolean(f, HideHave);
    WriteBoolean(f, HideDownloading);
    WriteBoolean(f, HideRecent);
    WriteInteger(f, SizeFrom);
    WriteInteger(f, SizeUntil);
    WriteByte(f, SizeClass);
    for (const std::string* row : KeyWordRows())
        WriteString(f, *row);
    for (const std::string* row : IgnoreRows())
        WriteString(f, *row);
    WriteString(f, SaveDir);
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void TSearch::LoadFromFile(TextFile& f) {
    FileType = ReadByte(f);
    HideHave = ReadBoolean(f);
    HideDownloading = ReadBoolean(f);
    HideRecent = ReadBoolean(f);
    SizeFrom = ReadInteger(f);
    SizeUntil = ReadInteger(f);
    SizeClass = ReadByte(f);
    // Read into separate variables because these are initialised from left to right. Calls to
    // ReadString placed directly in the argument lists could run in any order and mix up the rows.
    std::string k1 = ReadString(f), k2 = ReadString(f), k3 = ReadString(f);
    std::string i1 = ReadString(f), i2 = ReadString(f), i3 = ReadString(f), i4 = ReadString(f);
    SetKeyWords(std::move(k1), std::move(k2), std::move(k3));
    SetIgnore(std::move(i1), std::move(i2), std::move(i3), std::move(i4));
    SaveDir = ReadString(f);
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void TSearch::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TSearchResult>(f);
}

std::string TSearch::GetCaption() const {
    return KeyWords1 + " (" + FormatCount(ChildCount) + ")";
}

int TSearch::GetDetailColWidth(int column) const {
    static constexpr int widths[] = {80, 50, 100, 96, 2000};
    return column >= 0 && column < 5 ? widths[column] : 0;
}

std::string TSearch::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 || column == 1 || column == 3 ? StyleBold : 0;
    // Column and row form one number: 21 is column 2, row 1, the size range. This stays unique
    // because there are fewer than ten rows.
    switch (column * 10 + row) {
    case 0:
        return FormatCount(ChildCount) + " Results";
    case 1:
        return ChildCount >= MaxResults ? "(Maximum)" : "";
    case 10:
        return "Type";
    case 20:
        return TypeName();
    case 11:
        return "Size";
    case 21:
        return SizeRangeText();
    case 12:
        return "Filter";
    case 22: {
        std::string text = "Hide ";
        if (HideHave) text += " H ";
        if (HideDownloading) text += " D";
        if (HideRecent) text += " R";
        if (!HideHave && !HideDownloading && !HideRecent) text += " nothing";
        return text;
    }
    case 30:
        return "Containing";
    case 40:
        return KeyWordsText();
    case 31:
        return "Not containing";
    case 41:
        return IgnoreText();
    case 33:
        return "Save downloads";
    case 43:
        return SaveDir;
    default:
        return {};
    }
}

void TSearch::FillButtonBar(ButtonBar& bar) {
    // The handlers below hold a plain pointer to this search, so they must not be called once it
    // has been freed.
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Modify", ModifyButton,
        [this] {
            if (DPTSearch) DPTSearch->ModifySearchDialog(*this);
        },
        1);
    bar.AddLeft(
        "Copy", CopyButton,
        [this] {
            if (DPTSearch) DPTSearch->CopySearchDialog(*this);
        },
        1);
    bar.AddLeft(
        "Clear results", ClearButton, [this] { ClearResults(); }, 1);
    bar.AddLeft(
        "Stop search", StopButton, [this] { StopSearch(); }, 1);
}

bool TSearch::IsButtonEnabled(int buttonId) const {
    return buttonId != ClearButton || ChildCount > 0;
}

ColumnHeader TSearch::GetColumnHeader(int column) const {
    static const ColumnHeader Columns[] = {
        {"Filename", 500, false},
        {"Size", 55, true},
        {"Nodes", 55, true},
        {"Filter status", 115, false},
    };
    return ColumnOf(Columns, column);
}

// These cells describe the search itself as a row, whereas GetColumnHeader names the columns for
// its results.
std::string TSearch::GetCellText(int column) const {
    switch (column) {
    case 0:
        return TypeName();
    case 1:
        return SizeRangeText();
    case 2:
        return KeyWordsText();
    case 3:
        return FormatCount(ChildCount);
    default:
        return {};
    }
}

void TSearch::Open() {
    if (PresentationActive()) Presentation->ShowNode(this);
}

void TSearch::KeyPressed(char key) {
    // StopSearch may free this object, so nothing may follow these calls.
    if (key == EnterKey)
        Open();
    else if (key == DeleteKey)
        StopSearch();
}
