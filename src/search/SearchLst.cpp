/*
 * Passes each announced file to the standing searches and keeps the list's order, storage and
 * display. An announcement is first checked against the excluded files, then lowered once, and the
 * same SearchOffer goes to each search in turn. Searches refer to file types by number, so
 * DropSearchesOfType and SwapTypeNumbers must be called when types are removed or reordered. The
 * children are cast to TSearch without a check, so nothing else may be added to this list.
 */
#include "search/SearchLst.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/UserIO.h"
#include "search/DPT_Search.h"
#include "search/ExcludeFileLst.h"
#include "search/Search.h"

#include <memory>

namespace {
constexpr uint8_t SearchTag = 4;
constexpr int ListImage = 1;
constexpr int AddButton = 1;
constexpr int HelpTopic = 520;

const TSearch& SearchOf(const TData* node) {
    return *static_cast<const TSearch*>(node);
}

template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Keys 1 to 9 as the grid and its ties reach them; the chain ends in the creation order.
int CompareSearches(int key, const TSearch& x, const TSearch& y) {
    // Each pass compares one field and sets the key to try on a tie. Key 3 goes 3, 5, 6, 7, 1, 2,
    // 8, 9 and key 4 goes 4, 1, 2, 8, 9; no key repeats, so the loop ends. A new key must lead
    // into this chain without forming a circle.
    for (;;) {
        int c = 0;
        switch (key) {
        case 1:
            c = Order(x.FileType, y.FileType);
            key = 2;
            break;
        case 2:
            // The unit is compared before the number, without conversion: 2000 KB (class 1) orders
            // below 1 MB (class 2).
            c = Order(x.SizeClass, y.SizeClass);
            key = 8;
            break;
        case 3:
            c = x.KeyWords1.compare(y.KeyWords1);
            key = 5;
            break;
        case 4:
            c = Order(x.ChildCount, y.ChildCount);
            key = 1;
            break;
        case 5:
            c = x.KeyWords2.compare(y.KeyWords2);
            key = 6;
            break;
        case 6:
            c = x.KeyWords3.compare(y.KeyWords3);
            key = 7;
            break;
        case 7:
            c = x.Ignore1.compare(y.Ignore1);
            key = 1;
            break;
        case 8:
            c = Order(x.SizeFrom, y.SizeFrom);
            key = 9;
            break;
        default:
            c = Order(x.SizeUntil, y.SizeUntil);
            if (c == 0) return Order(x.CreationId, y.CreationId);
            break;
        }
        // String compare may return any positive or negative number, so the result is reduced to
        // -1 or 1.
        if (c != 0) return c < 0 ? -1 : 1;
    }
}
} // namespace

TSearchLst::TSearchLst() {
    Persistent = true;
    Tag = SearchTag;
    ShowInTree = true;
    ExpandedInTree = true;
    ImageIndex = ListImage;
    SortMode = 1;
    ColumnCount = 4;
    DetailHeight = 45;
    DetailGridWidth = 250;
    DetailColCount = 3;
    DetailRowCount = 2;
}

void TSearchLst::OfferHit(bool announced, std::string_view fileName, std::string_view hash,
                          int32_t port, std::string_view address, int32_t fileIndex,
                          int32_t fileSize) {
    // Checked first, so an excluded file costs no lowering and reaches no search.
    if (Branches.excludedFiles && Branches.excludedFiles->IsExcluded(fileName, fileSize, hash))
        return;
    LowerAsciiInto(fileName, lowerName_);
    typeKeys_.Clear();
    // The offer only views the caller's text and lowerName_, so it is valid during this call only
    // and a search must copy what it keeps.
    const SearchOffer offer{announced, fileName, lowerName_, hash,
                            port,      address,  fileIndex,  fileSize};
    for (TData* c = FirstChild; c; c = c->Next)
        static_cast<TSearch*>(c)->Offer(offer, false, typeKeys_);
}

void TSearchLst::DropSearchesOfType(int32_t type) {
    for (TData* c = FirstChild; c;) {
        auto* search = static_cast<TSearch*>(c);
        // Step on before the delete, which frees the node that holds Next.
        c = c->Next;
        if (search->FileType == type) {
            delete search;
        } else if (search->FileType > type) {
            // Dropping type 2 turns 3 into 2 and 5 into 4, while 1 stays. Searches for all types
            // (0) are untouched as long as type is at least 1.
            --search->FileType;
            search->Changed();
        }
    }
}

void TSearchLst::SwapTypeNumbers(int32_t a, int32_t b) {
    for (TData* c = FirstChild; c; c = c->Next) {
        auto* search = static_cast<TSearch*>(c);
        // One test per search with else-if: two separate ifs would turn a into b and straight back
        // into a.
        if (search->FileType == a)
            search->FileType = uint8_t(b);
        else if (search->FileType == b)
            search->FileType = uint8_t(a);
        else
            continue;
        search->Changed();
    }
}

void TSearchLst::DropAllSearches() {
    // Relies on the destructor taking the search off the list; otherwise FirstChild would not move
    // on.
    while (FirstChild)
        delete FirstChild;
}

TSearch* TSearchLst::SearchAt(int position) const {
    TData* c = FirstChild;
    for (int i = 0; c && i < position; ++i)
        c = c->Next;
    // A negative position skips the loop and would yield the first search, hence the test; past
    // the end c is already null.
    return position >= 0 ? static_cast<TSearch*>(c) : nullptr;
}

int32_t TSearchLst::TotalResults() const {
    int32_t total = 0;
    for (const TData* c = FirstChild; c; c = c->Next)
        total += c->ChildCount;
    return total;
}

bool TSearchLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    // Mode 104 is key 4 ascending and mode 4 the same key descending. Keys outside 1 to 9 go to
    // the base class with the mode unchanged.
    const bool ascending = mode > 100;
    const int key = ascending ? mode - 100 : mode;
    if (key < 1 || key > 9) return TData::CompareChildren(mode, x, y);
    const int order = CompareSearches(key, SearchOf(x), SearchOf(y));
    // Equal searches give false in both directions, as a strict ordering needs. Descending order
    // also reverses the creation order among ties.
    return ascending ? order < 0 : order > 0;
}

void TSearchLst::SaveToFile(TextFile& f) {
    // LoadFromFile must read in this same order, SortMode before the base data.
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void TSearchLst::LoadFromFile(TextFile& f) {
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void TSearchLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TSearch>(f);
}

int TSearchLst::GetDetailColWidth(int column) const {
    static constexpr int widths[] = {80, 35, 200};
    return column >= 0 && column < 3 ? widths[column] : 0;
}

std::string TSearchLst::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    if (row == 0) {
        if (column == 0) return "Searches";
        if (column == 1) return FormatCount(ChildCount);
        if (column == 2 && ChildCount >= MaxSearches) return " (Maximum)";
    } else if (row == 1) {
        if (column == 0) return "Total results";
        if (column == 1) return FormatCount(TotalResults());
    }
    return {};
}

void TSearchLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Add Search", AddButton,
        [] {
            // Tested at the click, not when the bar is built, because the dialog owner may be
            // absent.
            if (DPTSearch) DPTSearch->AddSearchDialog();
        },
        1);
}

bool TSearchLst::IsButtonEnabled(int buttonId) const {
    // Only adding is limited: at 16 searches its button is disabled, the others stay enabled.
    return buttonId != AddButton || ChildCount < MaxSearches;
}

ColumnHeader TSearchLst::GetColumnHeader(int column) const {
    // Column 0 to 3 correspond to sort keys 1 to 4 in CompareSearches, so keep both in the same
    // order.
    static const ColumnHeader Columns[] = {
        {"Type", 85, false},
        {"Size", 90, true},
        {"Containing", 450, false},
        {"Results", 60, true},
    };
    return ColumnOf(Columns, column);
}
