/*
 * Keeps the library's files in a sorted list and, beside it, in tables by path, hash, index and
 * creation id, a slot array and a sorted set. AddChild enters a file in them and Forget, called
 * from RemoveChild, takes it out, so the two must mirror each other. A change of path or hash runs
 * as a pair: out under the old value, in under the new. List order is also held as ascending
 * numeric labels, valid only while labelsVersion_ equals the list version. Other version counters
 * tell caches such as the group totals when to rebuild.
 */
#include "sharing/SharedFileLst.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "sharing/ContentHash.h"
#include "sharing/DPT_Share.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/LibraryHooks.h"
#include "sharing/PathText.h"
#include "sharing/ShareLst.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
constexpr int HelpTopic = 550;
constexpr double SameDate = 0.001; // days
// List labels lie below the bound; files added at the end stand a gap apart, so that files
// put between them find room.
constexpr uint64_t LabelBound = uint64_t(1) << 62;
// Each file put at the same spot halves the room there, so a gap of 2^24 takes about 24 of them
// before labels must be spread.
constexpr uint64_t AppendGap = uint64_t(1) << 24;
constexpr int LabelBits = 62;
// A range of labels is spread again once it holds fewer files than its size / Density^bits.
constexpr double Density = 1.5;

const TSharedFile& AsFile(const TData* node) {
    return *static_cast<const TSharedFile*>(node);
}

template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The formatted size split at its first blank: the number, then the unit with its blank.
std::string SizePart(int64_t bytes, bool unit) {
    const std::string text = FormatSize(double(bytes));
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return unit ? std::string() : text;
    return unit ? text.substr(blank) : text.substr(0, blank);
}

int Digit(int mode, int position) { // position 0 = ten-thousands
    static const int divisors[] = {10000, 1000, 100, 10, 1};
    // Brings any mode, even a negative one, into 0..99999: 182 is read as 00182, so positions 2 to
    // 4 give 1, 8 and 2, and -1 becomes 99999.
    const int five = ((mode % 100000) + 100000) % 100000;
    return five / divisors[position] % 10;
}
} // namespace

// Sorts by the mode stored in the comparer, not by the list's SortMode: a set must keep one order
// while it holds files, and Reseat builds a new one when the two modes differ.
bool LibraryOrderLess::operator()(const TSharedFile* x, const TSharedFile* y) const {
    return list->CompareChildren(mode, x, y);
}

TSharedFileLst::TSharedFileLst() : order_(LibraryOrderLess{this, 0}) {
    Persistent = true;
    Tag = 9;
    ShowInTree = true;
    ImageIndex = 5;
    ColumnCount = 4;
    Sortable = false;
    Grouped = true;
    SortMode = 12345;
    DetailHeight = 60;
    DetailGridWidth = 350;
    DetailColCount = 6;
    DetailRowCount = 3;
}

TSharedFileLst::~TSharedFileLst() {
    // The files go with the list: nothing is counted back or announced.
    Destroying = true;
    byPath_.Clear();
    byHash_.Clear();
    waitingForHash_.Clear();
    hashQueue_.clear();
    byIndex_.Clear();
    slots_.clear();
    order_.clear();
    nameIndex_.Clear();
    keywords_.Clear();
    movingFile_ = nullptr;
    AnnounceCursor = nullptr;
}

TSharedFile* TSharedFileLst::FindByPath(const std::string& path) const {
    TSharedFile* found = nullptr;
    // The table matches paths without regard to case; returning false ends the search at an exact
    // match, else the first candidate stands.
    byPath_.ForEachEqual(std::string_view(path), [&found, &path](TSharedFile* file) {
        const bool exact = file->HasPath(path);
        if (!found || exact) found = file;
        return !exact;
    });
    return found;
}

TSharedFile* TSharedFileLst::FindFileByIndex(uint32_t index) const {
    // Two files under one index are rare (a reserved index found twice): the first in order.
    TSharedFile* found = nullptr;
    byIndex_.ForEachEqual(index, [this, &found](TSharedFile* file) {
        if (!found || order_.key_comp()(file, found)) found = file;
        return true;
    });
    return found;
}

TSharedFile* TSharedFileLst::RandomFile() const {
    if (slots_.empty()) return nullptr;
    return slots_[Random::Below(uint32_t(slots_.size()))];
}

// Hands out slots from the bound downwards. Forget may move a checked file into a slot below the
// bound; it then counts as unchecked and is handed out once more.
TSharedFile* TSharedFileLst::TakeUnchecked() {
    if (uncheckedSlots_ > slots_.size()) uncheckedSlots_ = uint32_t(slots_.size());
    return uncheckedSlots_ == 0 ? nullptr : slots_[--uncheckedSlots_];
}

bool TSharedFileLst::MayOffer(const TSharedFile& file) const {
    if (file.slot_ >= uncheckedSlots_) return true;
    const std::string path = file.FullPath();
    return FileExists(path) && !(DPTShare && DPTShare->LeadsOutOfShares(path));
}

void TSharedFileLst::UpdateFromDisk(TSharedFile& file, int32_t size, double modified) {
    if (TShare* owner = file.OwnerShare) {
        // The totals take the difference from the old FileSize, so they are adjusted before it is
        // overwritten: a file growing from 100 to 150 bytes adds 50.
        owner->TotalSize += int64_t(size) - file.FileSize;
        if (Branches.shares) Branches.shares->TotalSize += int64_t(size) - file.FileSize;
        owner->Changed();
    }
    file.FileSize = size;
    file.FileDate = modified;
    file.SetHash("");
    ++contentVersion_;
    Reposition(&file);
    file.Changed();
}

TSharedFile* TSharedFileLst::FindFileByHash(std::string_view hash) const {
    if (hash.empty()) return nullptr;
    ContentHashKey key;
    if (!DecodeSha1Base32(hash, key.digest)) key.text = hash;
    return byHash_.Find(key);
}

// The file found keeps its place at the front, so repeated calls return the same one until it gets
// a hash, is passed over or leaves. Only ids that wait no more are popped.
TSharedFile* TSharedFileLst::NextWaitingForHash() {
    for (; !hashQueue_.empty(); hashQueue_.pop_front())
        if (TSharedFile* file = waitingForHash_.Find(hashQueue_.front())) return file;
    return nullptr;
}

TSharedFile* TSharedFileLst::WaitingForHash(int64_t creationId) const {
    return waitingForHash_.Find(creationId);
}

void TSharedFileLst::PassOverForHash(const TSharedFile& file) {
    waitingForHash_.Erase(&file);
}

// Must run while the file still has its old hash, since byHash_ finds its entry by that value.
void TSharedFileLst::HashChanging(TSharedFile& file) {
    waitingForHash_.Erase(&file);
    if (file.HasHash()) byHash_.Erase(&file);
}

void TSharedFileLst::HashChanged(TSharedFile& file) {
    if (file.HasHash())
        byHash_.Insert(&file);
    else {
        waitingForHash_.Insert(&file);
        // Queued as an id, not a pointer: the file may leave the library before its turn, and its
        // id then finds nothing.
        hashQueue_.push_back(file.CreationId);
    }
}

// Adds in unsigned arithmetic, so that passing 2147483647 wraps to negative values instead of
// being undefined signed overflow; an index without a file is ignored.
void TSharedFileLst::AddUploadedBytes(uint32_t index, int32_t bytes) {
    if (TSharedFile* file = FindFileByIndex(index))
        file->UploadedBytes = int32_t(uint32_t(file->UploadedBytes) + uint32_t(bytes));
}

void TSharedFileLst::AnnounceNextFile() {
    TSharedFile* file = AnnounceCursor ? AnnounceCursor : static_cast<TSharedFile*>(FirstChild);
    if (!file) return;
    // Advanced before the listener is called, so a listener that removes this file leaves the
    // cursor on the next one. After the last file it is null, and the next step starts at the
    // first again.
    AnnounceCursor = static_cast<TSharedFile*>(file->Next);
    if (MayOffer(*file) && LibraryListeners.AnnounceFile) LibraryListeners.AnnounceFile(*file);
}

double TSharedFileLst::TotalUploadedBytes() const {
    double total = 0;
    for (const TData* c = FirstChild; c; c = c->Next)
        total += AsFile(c).UploadedBytes;
    return total;
}

void TSharedFileLst::ForEachFileName(
    const std::function<void(std::string_view name)>& visit) const {
    for (const TData* c = FirstChild; c; c = c->Next)
        visit(AsFile(c).FileName());
}

void TSharedFileLst::ForgetShare(const TShare* share) {
    for (TData* c = FirstChild; c; c = c->Next) {
        auto* file = static_cast<TSharedFile*>(c);
        if (file->OwnerShare == share) file->OwnerShare = nullptr;
    }
}

// Digits 0 and 6 to 9 are skipped: 12345 gives 1, 2, 3, 4, 5 and 182 gives 1, 2. At most five come
// out, which is what cachedCriteria_ has room for.
std::vector<int> TSharedFileLst::SortCriteria(int mode) {
    std::vector<int> criteria;
    for (int position = 0; position < 5; ++position) {
        const int digit = Digit(mode, position);
        if (digit >= 1 && digit <= 5) criteria.push_back(digit);
    }
    return criteria;
}

std::string TSharedFileLst::CriterionCaption(int criterion) {
    static const char* const captions[] = {"Path", "Filename", "Date/time", "Size", "Extention"};
    return criterion >= 1 && criterion <= 5 ? captions[criterion - 1] : "???";
}

int TSharedFileLst::GroupDigit() const {
    const std::string text = std::to_string(SortMode);
    return text[0] >= '1' && text[0] <= '5' ? text[0] - '0' : 0;
}

void TSharedFileLst::AddChild(TData* child) {
    // A move still waiting for its label must be settled before the list version changes again, or
    // SettleLabels would not recognise it.
    SettleLabels();
    TData::AddChild(child);
    auto* file = dynamic_cast<TSharedFile*>(child);
    if (!file || file->Parent != this) return;
    // Only the insertion at the end moved the list since the labels were right.
    if (labelsVersion_ + 1 == ListVersion()) {
        LabelInPlace(*file);
        labelsVersion_ = ListVersion();
    }
    nameIndex_.Add(*file);
    keywords_.Add(file->FileName());
    byPath_.Insert(file);
    HashChanged(*file);
    byIndex_.Insert(file);
    file->slot_ = uint32_t(slots_.size());
    slots_.push_back(file);
    Reseat(*file);
    ++libraryVersion_;
    ++contentVersion_;
}

void TSharedFileLst::Forget(TSharedFile& file) {
    PathChanging(file);
    HashChanging(file);
    byIndex_.Erase(&file);
    // The last slot fills the hole, so removal needs no shifting; if the file itself is in the
    // last slot, this only pops it.
    if (file.slot_ < slots_.size() && slots_[file.slot_] == &file) {
        TSharedFile* moved = slots_.back();
        slots_[file.slot_] = moved;
        moved->slot_ = file.slot_;
        slots_.pop_back();
    }
    // Erasing by iterator compares nothing, so it works even if the file's sort fields have
    // changed since it was placed.
    if (file.ordered_) order_.erase(file.orderPlace_);
    file.ordered_ = false;
    if (AnnounceCursor == &file) AnnounceCursor = nullptr;
    if (movingFile_ == &file) movingFile_ = nullptr;
    // A later file could be allocated at the same address and be taken for this one.
    for (const TSharedFile*& last : lastLabelled_)
        if (last == &file) last = nullptr;
    ++libraryVersion_;
    ++contentVersion_;
    // Leaving undoes what the owner search counted when the file came.
    if (TShare* owner = file.OwnerShare; owner && ApplicationState != ApplicationStates::Closing) {
        --owner->FileCount;
        owner->TotalSize -= file.FileSize;
        if (Branches.shares) {
            --Branches.shares->FileCount;
            Branches.shares->TotalSize -= file.FileSize;
        }
        owner->Changed();
    }
    file.OwnerShare = nullptr;
}

void TSharedFileLst::RemoveChild(TData* child) {
    auto* file = child && child->Parent == this ? dynamic_cast<TSharedFile*>(child) : nullptr;
    SettleLabels();
    // Taken before the removal: the remaining labels still ascend without the file, so valid
    // labels stay valid and only need the new version number.
    const bool labelled = LabelsValid();
    if (file) Forget(*file);
    TData::RemoveChild(child);
    if (file && labelled) labelsVersion_ = ListVersion();
    if (!file || ApplicationState != ApplicationStates::Running) return;
    if (LibraryListeners.LibraryChanged) LibraryListeners.LibraryChanged();
    // The callback looks the library up again rather than keeping this, as the list may be gone or
    // empty by the next tick.
    if (Background)
        Background->CallOnNextTick([] {
            if (Branches.library && Branches.library->FirstChild)
                Branches.library->Reposition(Branches.library->FirstChild);
        });
}

// Call it with the old path still in place: the name index and the keyword counts are reduced by
// the name the file has now.
void TSharedFileLst::PathChanging(TSharedFile& file) {
    byPath_.Erase(&file);
    nameIndex_.Remove(file);
    keywords_.Remove(file.FileName());
}

void TSharedFileLst::PathChanged(TSharedFile& file, bool nameChanged) {
    byPath_.Insert(&file);
    nameIndex_.Add(file);
    keywords_.Add(file.FileName());
    Reseat(file);
    ++contentVersion_;
    // A file that only changes its directory leaves libraryVersion_ alone, while contentVersion_
    // grows in either case because the file's group may have changed.
    if (nameChanged) ++libraryVersion_;
}

// order_ holds the file at its old place while its fields change, so a seated file is tested
// against its neighbours and moved only if it no longer fits there.
void TSharedFileLst::Reseat(TSharedFile& file) {
    if (order_.key_comp().mode != SortMode) {
        // Another sort mode: the index is built again for it, once.
        order_ = LibraryOrder(LibraryOrderLess{this, SortMode});
        for (TSharedFile* each : slots_) {
            each->orderPlace_ = order_.insert(each).first;
            each->ordered_ = true;
        }
        if (!file.ordered_) file.orderPlace_ = order_.insert(&file).first;
    } else {
        if (file.ordered_ && InPlace(file)) return;
        if (file.ordered_) order_.erase(file.orderPlace_);
        // Files come in sorted order from the data file: behind the last one at once.
        file.orderPlace_ = order_.insert(order_.end(), &file);
    }
    file.ordered_ = true;
}

// Between its neighbours in the index, as its fields are now.
bool TSharedFileLst::InPlace(const TSharedFile& file) const {
    // Checking the two neighbours is enough as long as the rest of the set is in order.
    const auto& less = order_.key_comp();
    if (file.orderPlace_ != order_.begin() && !less(*std::prev(file.orderPlace_), &file))
        return false;
    const auto next = std::next(file.orderPlace_);
    return next == order_.end() || less(&file, *next);
}

TData* TSharedFileLst::PlaceFor(TData* child) {
    auto* file = dynamic_cast<TSharedFile*>(child);
    if (!file || slots_.empty()) return TData::PlaceFor(child);
    SettleLabels();
    Reseat(*file);
    const auto next = std::next(file->orderPlace_);
    TData* stop = next == order_.end() ? nullptr : *next;
    // Reposition moves the file before stop unless it stands there: once an unlink and an
    // insertion later, the file gets its label in its new place.
    if (stop != file->Next && LabelsValid()) {
        movingFile_ = file;
        movedVersion_ = ListVersion() + 2;
    }
    return stop;
}

void TSharedFileLst::MatchFiles(std::span<const std::string> words, bool matchPath,
                                const LibraryNameIndex::Visit& visit) {
    nameIndex_.Match(*this, words, matchPath, visit);
}

// Compares labels instead of walking the list, so the files must be children of this list;
// otherwise their labels mean nothing here.
void TSharedFileLst::SortInListOrder(std::vector<TSharedFile*>& files) {
    SettleLabels();
    if (!LabelsValid()) LabelAll();
    std::sort(files.begin(), files.end(), [](const TSharedFile* a, const TSharedFile* b) {
        return a->listLabel_ < b->listLabel_;
    });
}

uint64_t& TSharedFileLst::LabelOf(TData* node) {
    return static_cast<TSharedFile*>(node)->listLabel_;
}

void TSharedFileLst::SettleLabels() {
    TSharedFile* file = movingFile_;
    if (!file) return;
    movingFile_ = nullptr;
    // Accepted only if exactly two changes, the unlink and the insertion, happened since the
    // labels were right. Otherwise labelsVersion_ stays behind and the next SortInListOrder labels
    // all files.
    if (ListVersion() != movedVersion_ || labelsVersion_ + 2 != movedVersion_ ||
        file->Parent != this)
        return;
    LabelInPlace(*file);
    labelsVersion_ = ListVersion();
}

// Between the labels of its neighbours; where they leave no room, a range around it is
// spread out. A share's files come one before (or after) the other: a file next to the one
// labelled last stands a gap from it, so that the next one finds room as well.
void TSharedFileLst::LabelInPlace(TSharedFile& file) {
    const uint64_t low = file.Prev ? LabelOf(file.Prev) + 1 : 0; // the first free label
    // The first label that is not free. With 100 before and 103 after, low is 101 and high 103, so
    // the file gets 102; with 100 and 101, low equals high and nothing is free.
    const uint64_t high = file.Next ? LabelOf(file.Next) : LabelBound;
    // A file is labelled at the end first, then again in its place: the file before it
    // counts as the last one.
    if (lastLabelled_[0] != &file) {
        lastLabelled_[1] = lastLabelled_[0];
        lastLabelled_[0] = &file;
    }
    const TData* last = lastLabelled_[1];
    const bool afterLast = !file.Next || (last && file.Prev == last);
    const bool beforeLast = file.Next && file.Next == last;
    if (low >= high) {
        SpreadLabels(file);
    } else if (!file.Prev && !file.Next) {
        file.listLabel_ = LabelBound / 2; // room on both sides
    } else if (high - low <= 2 * AppendGap) {
        // Too little room to take a whole gap, so it is halved; beyond this limit the two cases
        // below land between low and high.
        file.listLabel_ = low + (high - low) / 2;
    } else if (beforeLast) {
        file.listLabel_ = high - AppendGap;
    } else if (afterLast) {
        file.listLabel_ = low - 1 + AppendGap;
    } else {
        file.listLabel_ = low + (high - low) / 2;
    }
}

// The smallest aligned range of labels around the file that is sparse enough gets its files
// spread evenly; the denser the list, the wider the range, so that an insertion costs a
// logarithmic number of labels on average.
void TSharedFileLst::SpreadLabels(TSharedFile& file) {
    // Starts on its neighbour's label, a duplicate that the spreading removes. Suppose only labels
    // 4 and 5 exist and the file goes between them: ranges of 2, 4 and 8 labels are too dense for
    // three files, as 3 * 1.5^3 = 10.125 is not below 8. The range 0..15 passes with 3 * 1.5^4 =
    // 15.19, the step is 5, and the labels become 0, 5 and 10.
    file.listLabel_ = file.Prev ? LabelOf(file.Prev) : 0;
    TData* first = &file;
    TData* last = &file;
    uint64_t count = 1;
    double threshold = 1;
    for (int bits = 1; bits <= LabelBits; ++bits) {
        threshold *= Density;
        const uint64_t size = uint64_t(1) << bits;
        const uint64_t base = file.listLabel_ & ~(size - 1);
        // The ranges nest: the window only grows.
        for (; first->Prev && LabelOf(first->Prev) >= base; first = first->Prev)
            ++count;
        for (; last->Next && LabelOf(last->Next) - base < size; last = last->Next)
            ++count;
        if (double(count) * threshold >= double(size)) continue;
        // The step is at least 1 because count lies below size, so labels ascend strictly and the
        // last stays inside the range, clear of the files outside it.
        const uint64_t step = size / count;
        uint64_t label = base;
        for (TData* c = first;; c = c->Next, label += step) {
            LabelOf(c) = label;
            if (c == last) break;
        }
        return;
    }
    LabelAll();
}

void TSharedFileLst::LabelAll() {
    // With 3 files the step is 2^24 and the first label lies 3 * 2^23 below the middle, 2^61. The
    // step shrinks for a count that would not fit, so that the last label stays below LabelBound.
    const uint64_t step =
        std::max<uint64_t>(1, std::min(AppendGap, LabelBound / (uint64_t(ChildCount) + 1)));
    // In the middle of the labels, with room on both sides.
    uint64_t label = (LabelBound - step * uint64_t(ChildCount)) / 2;
    for (TData* c = FirstChild; c; c = c->Next, label += step)
        LabelOf(c) = label;
    labelsVersion_ = ListVersion();
    movingFile_ = nullptr;
    lastLabelled_ = {};
}

bool TSharedFileLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    const TSharedFile& a = AsFile(x);
    const TSharedFile& b = AsFile(y);
    // The upload chart's orders: smaller values first.
    if (mode == 80 || mode == 81 || mode == 82) {
        int order = 0;
        if (mode == 80) order = Order(a.UploadedBytes, b.UploadedBytes);
        if (mode == 81)
            order = Order(a.FileSize > 0 ? double(a.UploadedBytes) / a.FileSize : 0.0,
                          b.FileSize > 0 ? double(b.UploadedBytes) / b.FileSize : 0.0);
        if (mode == 82) order = Order(a.FileSize, b.FileSize);
        if (order != 0) return order < 0;
        // Ties in the chart modes fall to ordinary modes: 80 to path and filename, 81 to path, 82
        // to path and date.
        return CompareChildren(mode == 80 ? 182 : mode == 81 ? 180 : 183, x, y);
    }
    // The digits of a mode are taken apart once and kept until another mode is asked for, as a
    // sort compares many pairs under the same one.
    if (mode != cachedMode_) {
        const std::vector<int> criteria = SortCriteria(mode);
        cachedCriteriaCount_ = int(criteria.size());
        for (size_t i = 0; i < criteria.size(); ++i)
            cachedCriteria_[i] = int8_t(criteria[i]);
        cachedMode_ = mode;
    }
    for (int i = 0; i < cachedCriteriaCount_; ++i) {
        int order = 0;
        switch (cachedCriteria_[size_t(i)]) {
        case 1:
            if (!a.directory_.SameAs(b.directory_))
                order = CompareTextNoCase(a.Directory(), b.Directory());
            break;
        case 2:
            order = CompareTextNoCase(a.FileName(), b.FileName());
            break;
        case 3:
            if (std::fabs(a.FileDate - b.FileDate) >= SameDate)
                order = a.FileDate < b.FileDate ? -1 : 1;
            break;
        case 4:
            order = Order(b.FileSize, a.FileSize);
            break; // largest first
        case 5:
            order = CompareTextNoCase(a.Ext(), b.Ext());
            break;
        }
        if (order != 0) return order < 0;
    }
    return TData::CompareChildren(0, x, y);
}

void TSharedFileLst::SaveToFile(TextFile& f) {
    // LoadFromFile reads these four in the same order, then the children; a change to one method
    // needs the same change in the other.
    WriteInteger(f, NextIndex);
    WriteInteger(f, SortMode);
    WriteBoolean(f, UseRecycleBin);
    WriteBoolean(f, ConfirmDelete);
    TData::SaveToFile(f);
}

void TSharedFileLst::LoadFromFile(TextFile& f) {
    NextIndex = ReadInteger(f);
    // Known before the files arrive, so that order_ is built for the saved mode from the first
    // file.
    SortMode = ReadInteger(f);
    UseRecycleBin = ReadBoolean(f);
    ConfirmDelete = ReadBoolean(f);
    // The files hold at most the NextIndex indexes handed out so far: room for that many
    // spares the tables their growth while the files come, and what is left over goes back.
    const auto expected = std::size_t(std::clamp(NextIndex, 0, MaxReservedAtLoad));
    byPath_.Reserve(expected);
    byHash_.Reserve(expected);
    byIndex_.Reserve(expected);
    TData::LoadFromFile(f);
    byPath_.Fit();
    byHash_.Fit();
    byIndex_.Fit();
}

void TSharedFileLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TSharedFile>(f);
}

int TSharedFileLst::GetDetailColWidth(int column) const {
    static const int widths[] = {27, 35, 35, 10, 95, 200};
    return column >= 0 && column < 6 ? widths[column] : 0;
}

std::string TSharedFileLst::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 || column == 4 ? StyleBold : 0;
    if (row < 0 || row > 2) return {};
    const int64_t totalSize = Branches.shares ? Branches.shares->TotalSize : 0;
    switch (column) {
    case 0:
        return row == 0 ? "Files" : row == 1 ? "Size" : "";
    case 1:
        return row == 0 ? FormatCount(ChildCount) : row == 1 ? SizePart(totalSize, false) : "";
    case 2:
        return row == 1 ? SizePart(totalSize, true) : "";
    case 4: {
        static const char* const labels[] = {"Sort", "Confirm delete", "Use recycle bin"};
        return labels[row];
    }
    case 5:
        // For 12345 this shows "[Path] Filename": only the first two digits appear.
        if (row == 0)
            return "[" + CriterionCaption(Digit(SortMode, 0)) + "] " +
                   CriterionCaption(Digit(SortMode, 1));
        return (row == 1 ? ConfirmDelete : UseRecycleBin) ? "Yes" : "No";
    default:
        return {};
    }
}

void TSharedFileLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Sort", 1,
        [] {
            if (DPTSharedFile) DPTSharedFile->SortLibraryDialog();
        },
        1);
    bar.AddLeft(
        "Settings", 2,
        [] {
            if (DPTSharedFile) DPTSharedFile->LibrarySettingsDialog();
        },
        1);
}

ColumnHeader TSharedFileLst::GetColumnHeader(int column) const {
    static const ColumnHeader Columns[] = {
        {"Filename", 450, false},
        {"Type", 60, false},
        {"Size", 60, true},
        {"Path", 400, false},
    };
    return ColumnOf(Columns, column);
}

TSharedFileLst::GroupTotal TSharedFileLst::GroupTotals(const std::string& key) const {
    const int digit = GroupDigit();
    // Totals are recounted for all groups at once when files came, went, moved or changed, or the
    // grouping digit did; until then a call is one map lookup.
    if (groupsListVersion_ != ListVersion() || groupsContentVersion_ != contentVersion_ ||
        groupsDigit_ != digit) {
        groups_.clear();
        for (const TData* c = FirstChild; c; c = c->Next) {
            GroupTotal& total = groups_[c->GetGroupKey()];
            ++total.files;
            total.bytes += AsFile(c).FileSize;
        }
        groupsListVersion_ = ListVersion();
        groupsContentVersion_ = contentVersion_;
        groupsDigit_ = digit;
    }
    const auto found = groups_.find(key);
    return found == groups_.end() ? GroupTotal{} : found->second;
}
