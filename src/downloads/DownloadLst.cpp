/*
 * Keeps the downloads as a sorted list with two side structures, positions_ and bySize_, which
 * AddChild and RemoveChild update together with the list. Hits reach the downloads through the
 * size index, and sorting runs through CompareChildren, which follows a chain of fallback keys.
 * Loading passes each record through LoadChild, which raises LastId and keeps just the active
 * downloads. Cleanup asks the chosen downloads to cancel, whereas ClearCompleted deletes the
 * completed ones at once.
 */
#include "downloads/DownloadLst.h"

#include "core/Format.h"
#include "core/UserIO.h"
#include "downloads/CacheFiles.h"
#include "downloads/CleanupDownloads.h"
#include "downloads/Download.h"
#include "downloads/DownloadText.h"
#include "gnutella/Harvest.h"

#include <memory>
#include <vector>

namespace {
constexpr uint8_t DownloadLstTag = 5;
constexpr int HelpTopic = 530;
constexpr int ButtonCleanup = 1;
constexpr int ButtonClearCompleted = 2;

// The cast is unchecked, so a child passed here must be a TDownload.
const TDownload& DownloadOf(const TData* child) {
    return *static_cast<const TDownload*>(child);
}

double Fraction(const TDownload& d) {
    // A size of 0 counts as no progress; dividing 0 by 0 would give a NaN, which has no place in
    // an ordering.
    return d.FileSize > 0 ? double(d.Downloaded) / double(d.FileSize) : 0;
}

template <class T> int Order(const T& a, const T& b) {
    // Gives 1, 0 or -1 without subtracting the values, which could overflow for large ones.
    return (a > b) - (a < b);
}

// > 0 when x has the greater key of the mode, 0 on a tie of the whole chain up to
// creation order.
int CompareKeys(int key, const TDownload& x, const TDownload& y) {
    // Each key names the one that breaks its tie: 2 leads to 1, then to 3, then to 0, which ends
    // the chain. The longest chain takes three steps, so the bound of six is not reached.
    for (int step = 0; step < 6 && key != 0; ++step) {
        int order = 0;
        int next = 0;
        switch (key) {
        case 1:
            order = x.FileName.compare(y.FileName), next = 3;
            break;
        case 2:
            order = Order(x.FileSize, y.FileSize), next = 1;
            break;
        case 3:
            order = Order(Fraction(x), Fraction(y)), next = 0;
            break;
        case 4:
            order = Order(x.GetSpeed(), y.GetSpeed()), next = 3;
            break;
        case 5:
            order = Order(x.UsableNodeCount(), y.UsableNodeCount()), next = 1;
            break;
        case 6:
            // The operands are swapped to give the earlier start the greater key: x started at 10
            // and y at 20 yields 1.
            order = Order(y.StartTime, x.StartTime), next = 1;
            break; // the older is older
        default:
            return 0;
        }
        if (order != 0) return order;
        key = next;
    }
    return 0;
}
} // namespace

TDownloadLst::TDownloadLst() {
    Persistent = true;
    Tag = DownloadLstTag;
    ShowInTree = true;
    ImageIndex = 2;
    SortMode = 1;
    ColumnCount = 6;
    DetailHeight = 45;
    DetailGridWidth = 500;
    DetailColCount = 4;
    DetailRowCount = 3;
}

void TDownloadLst::ForEachOfSize(int32_t size, const std::function<void(TDownload&)>& visit) {
    const auto [first, end] = bySize_.OfSize(size);
    if (first == end) return;
    // With one holder of the size its place in the list does not matter, so the index entry is
    // used directly.
    if (std::next(first) == end) {
        visit(*first->second);
        return;
    }
    // The list is walked to keep list order. The link to the next child is read after the visit,
    // so visit must not delete the download it is given.
    for (TData* child = FirstChild; child; child = child->Next)
        if (bySize_.Holds(child, size)) visit(*static_cast<TDownload*>(child));
}

void TDownloadLst::OfferSource(const HitOffer& offer) {
    // Only downloads of exactly the offered size are asked; AddSourceIfMatching decides the rest.
    ForEachOfSize(offer.size,
                  [&offer](TDownload& download) { download.AddSourceIfMatching(offer); });
}

void TDownloadLst::ClearCompleted() {
    for (TData* child = FirstChild; child;) {
        // Read before the delete, because the link goes with the child.
        TData* next = child->Next;
        if (DownloadOf(child).State == DownloadCompleted) delete child;
        child = next;
    }
}

TDownload* TDownloadLst::DownloadAt(uint32_t position) {
    return dynamic_cast<TDownload*>(positions_.At(position));
}

void TDownloadLst::AddChild(TData* child) {
    // Taken before the base call changes the list: positions_ is handed the version from before
    // the change. RemoveChild does the same.
    const uint64_t before = ListVersion();
    TData::AddChild(child);
    positions_.Added(child, before);
    // The parent is checked after the base call, so a child that did not end up in this list stays
    // out of the size index.
    if (auto* download = dynamic_cast<TDownload*>(child); download && child->Parent == this) {
        bySize_.Add(download, download->FileSize);
    }
}

void TDownloadLst::RemoveChild(TData* child) {
    // Must come before the base call, while the parent link still shows that the child belongs
    // here. A null or foreign child leaves the index alone.
    if (child && child->Parent == this) bySize_.Remove(child);
    const uint64_t before = ListVersion();
    TData::RemoveChild(child);
    positions_.Removed(child, before);
}

bool TDownloadLst::HasCompleted() const {
    for (const TData* child = FirstChild; child; child = child->Next)
        if (DownloadOf(child).State == DownloadCompleted) return true;
    return false;
}

int TDownloadLst::CleanupDownloads(int choice) {
    // The first entry only keeps the limits aligned with the choices, as choice 0 tests the
    // sources instead. Choice 3 has the limit 10: a download at 9 percent is cancelled, one at 10
    // stays.
    static constexpr int below[] = {0, 1, 5, 10, 25};
    if (choice < 0 || choice > 4) return 0;
    // Cancelling repositions the download in the sorted list: collect first.
    std::vector<TDownload*> chosen;
    for (TData* child = FirstChild; child; child = child->Next) {
        auto* download = static_cast<TDownload*>(child);
        if (download->State != DownloadActive && download->State <= DownloadCompleted) continue;
        const bool cancel =
            choice == 0 ? download->UsableNodeCount() == 0
                        : WholePercentage(download->Downloaded, download->FileSize) < below[choice];
        if (cancel) chosen.push_back(download);
    }
    for (TDownload* download : chosen)
        download->SetCancelling();
    return int(chosen.size());
}

void TDownloadLst::CleanupDialog() {
    if (!UserIO) return;
    // The frame gets the list itself; nothing is cancelled directly here, and a dialog that
    // returns false ends without a message.
    TFrameCleanupDownloads frame(*this);
    if (!UserIO->Dialog(frame)) return;
    UserIO->Message("Cleanup completed", "Cleanup downloads completed", frame.Explanation());
}

void TDownloadLst::SaveToFile(TextFile& f) {
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void TDownloadLst::LoadFromFile(TextFile& f) {
    SortMode = ReadInteger(f);
    // A named local, so that the listing lives until the base call has read the last download; a
    // temporary would be gone before the first.
    const CacheListing cache;
    TData::LoadFromFile(f);
}

void TDownloadLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    // The unique_ptr frees the record when it is dropped below.
    auto download = std::make_unique<TDownload>();
    download->LoadFromFile(f);
    // Raised before the state is looked at, so that the number of a dropped download counts as
    // used too: with 4 active and 9 completed, only 4 is kept but LastId becomes 9.
    if (download->Id > LastId) LastId = download->Id;
    // Finishing, cancelling and completed downloads do not survive a restart.
    if (download->State != DownloadActive) return;
    AddChild(download.release());
}

bool TDownloadLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    const bool ascending = mode > 100;
    // Mode 102 becomes key 2; for sizes 10 and 20 the order is -1, which is true when ascending
    // and false for mode 2. Mode 0 and unknown modes give 0 and leave the decision to the base
    // class.
    const int order = CompareKeys(ascending ? mode - 100 : mode, DownloadOf(x), DownloadOf(y));
    if (order == 0) return TData::CompareChildren(mode, x, y);
    return ascending ? order < 0 : order > 0;
}

int TDownloadLst::GetDetailColWidth(int column) const {
    static constexpr int widths[] = {63, 25, 20, 160};
    return column >= 0 && column < 4 ? widths[column] : 0;
}

std::string TDownloadLst::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    // Column and row form one number, so 31 is column 3, row 1. This stays unique while there are
    // fewer than ten rows.
    switch (column * 10 + row) {
    case 0:
        return "Downloads";
    case 1:
        return "Active";
    case 10:
        return std::to_string(ChildCount);
    case 11:
        return std::to_string(StatusActiveCount);
    case 31:
        return FormatSpeed(StatusSpeed);
    default:
        return {};
    }
}

void TDownloadLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Cleanup", ButtonCleanup, [this] { CleanupDialog(); }, 1);
    bar.AddLeft(
        "Clear completed", ButtonClearCompleted, [this] { ClearCompleted(); }, 2);
}

bool TDownloadLst::IsButtonEnabled(int buttonId) const {
    if (buttonId == ButtonClearCompleted) return HasCompleted();
    return true;
}

ColumnHeader TDownloadLst::GetColumnHeader(int column) const {
    static const ColumnHeader Columns[] = {
        {"File", 440, false}, {"Size", 65, true},  {"Progress", 65, true},
        {"Speed", 73, true},  {"Nodes", 55, true}, {"Start", 110, false},
    };
    return ColumnOf(Columns, column);
}
