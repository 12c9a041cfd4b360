/*
 * Manages the list of shares: it saves its sort mode ahead of what the base class writes, creates
 * a TShare for each child record it loads, and compares shares for sorting by one column with
 * others to break ties. The detail grid shows totals over all shares, which are fields set from
 * elsewhere. AddDefaultShare gives a list its first share from the root's download directory.
 */
#include "sharing/ShareLst.h"

#include "core/Format.h"
#include "core/UserIO.h"
#include "sharing/DPT_Share.h"
#include "sharing/PathText.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr int HelpTopic = 540;

// The cast is unchecked, so nothing but TShare nodes may be put into this list.
const TShare& AsShare(const TData* node) {
    return *static_cast<const TShare*>(node);
}

template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The formatted size split at its first blank: the number, then the unit with its blank.
std::string SizePart(int64_t bytes, bool unit) {
    // A text "12 KB" gives "12" and " KB"; a text without a blank counts wholly as the number and
    // has an empty unit.
    const std::string text = FormatSize(double(bytes));
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return unit ? std::string() : text;
    return unit ? text.substr(blank) : text.substr(0, blank);
}
} // namespace

TShareLst::TShareLst() {
    Persistent = true;
    Tag = 8;
    ShowInTree = true;
    ImageIndex = 3;
    ColumnCount = 4;
    SortMode = 1;
    DetailHeight = 60;
    DetailGridWidth = 350;
    DetailColCount = 3;
    DetailRowCount = 3;
}

TShareLst::~TShareLst() {
    // Set before the base class destructor runs, so that a share destroyed from there sees the
    // flag in its own destructor and leaves the library alone.
    Destroying = true;
}

TShare* TShareLst::DefaultShare() const {
    for (TData* c = FirstChild; c; c = c->Next)
        if (AsShare(c).DefaultDownloadDir) return static_cast<TShare*>(c);
    return nullptr;
}

TShare* TShareLst::ShareAt(int position) const {
    TData* c = FirstChild;
    for (int i = 0; c && i < position; ++i)
        c = c->Next;
    // A negative position never enters the loop and would otherwise yield the first share.
    return position < 0 ? nullptr : static_cast<TShare*>(c);
}

void TShareLst::SaveToFile(TextFile& f) {
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void TShareLst::LoadFromFile(TextFile& f) {
    // Must be read first, as SaveToFile writes it before the base class data.
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void TShareLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TShare>(f);
}

bool TShareLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    // Modes 1 to 4 name a column with the larger value winning; adding 100 lets the smaller win.
    // Mode 103 compares file counts, then total sizes, then paths, and returns true when x has the
    // smaller value at the first difference.
    const bool ascending = mode > 100;
    const TShare& a = AsShare(x);
    const TShare& b = AsShare(y);
    for (int key = ascending ? mode - 100 : mode; key >= 1 && key <= 4;) {
        int order = 0;
        int next = 0;
        switch (key) {
        case 1:
            order = Order(a.Path, b.Path), next = 0;
            break;
        case 2:
            order = Order(a.ShareSubdirs, b.ShareSubdirs), next = 1;
            break;
        case 3:
            order = Order(a.FileCount, b.FileCount), next = 4;
            break;
        case 4:
            order = Order(a.TotalSize, b.TotalSize), next = 1;
            break;
        }
        if (order != 0) return ascending ? order < 0 : order > 0;
        key = next;
    }
    // Reached when each key in the chain is equal, or when the mode names no column; the base
    // class then decides.
    return TData::CompareChildren(0, x, y);
}

int TShareLst::GetDetailColWidth(int column) const {
    switch (column) {
    case 0:
        return 40;
    case 1:
    case 2:
        return 35;
    default:
        return 0;
    }
}

std::string TShareLst::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    static const char* const labels[] = {"Shares", "Files", "Size"};
    if (row < 0 || row > 2) return {};
    if (column == 0) return labels[row];
    if (column == 1) {
        if (row == 0) return FormatCount(ChildCount);
        if (row == 1) return FormatCount(FileCount);
        // The number goes into the right-aligned column 1 and the unit into column 2, so the blank
        // kept with the unit separates the two.
        return SizePart(TotalSize, false);
    }
    if (column == 2 && row == 2) return SizePart(TotalSize, true);
    return {};
}

void TShareLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Add Share", 1,
        [] {
            if (DPTShare) DPTShare->AddShareDialog();
        },
        1);
}

ColumnHeader TShareLst::GetColumnHeader(int column) const {
    static const ColumnHeader Columns[] = {
        {"Path", 350, false},
        {"Share subdirs", 100, false},
        {"Files", 50, true},
        {"Size", 90, true},
    };
    return ColumnOf(Columns, column);
}

TShare* AddDefaultShare(TDataVandrel& root, TShareLst& shares) {
    auto* share = new TShare(WithoutTrailingSlash(root.DownloadDir), true, true);
    shares.AddChild(share);
    // Written back so that the root's directory ends in a slash even if it had none, while the
    // share's Path goes without.
    root.DownloadDir = WithTrailingSlash(share->Path);
    return share;
}
