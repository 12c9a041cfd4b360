/*
 * Keeps a bounded list of offered files, oldest first, with a second chain through the entries not
 * yet inspected. Append puts an entry on both, and the entry's destructor calls Forget, which
 * moves cursors off it and takes it out of the chain. The gossip walks the list from the oldest
 * entry to the newest, while the validation works from the newest backwards.
 */
#include "sharing/RecentFileLst.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/TextCompare.h"
#include "gnutella/Harvest.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

std::function<void(const tRecentFile&, uint8_t)> RelayRecentFile;

namespace {
constexpr uint8_t RecentFileTag = 17;

struct HopLimit {
    size_t nameBelow;
    int64_t sizeAbove;
    int64_t sizeBelow;
};

// Row h holds the bounds for hop count h + 1; hop count 0 has none, 12 and more share the
// last row. The upper bound falls from 1024 MB to 990 MB and then by 10 MB per hop.
constexpr int64_t MB = 1048576;
constexpr std::array<HopLimit, 12> HopLimits = {{
    {230, 2048, 1024 * MB},
    {195, 10240, 990 * MB},
    {170, 102400, 980 * MB},
    {150, 512000, 970 * MB},
    {130, MB, 960 * MB},
    {110, MB, 950 * MB},
    {105, MB, 940 * MB},
    {100, MB, 930 * MB},
    {95, MB, 920 * MB},
    {90, MB, 910 * MB},
    {85, MB, 900 * MB},
    {80, MB, 900 * MB},
}};

// Files written before the hash was kept lack it; with no root the file is our own format.
bool FileHasHashes() {
    return !Branches.root || Branches.root->DataFileVersion >= 5;
}
} // namespace

tRecentFile::tRecentFile() {
    Persistent = true;
    Tag = RecentFileTag;
    // The list is never shown: there is nothing to refresh, and a flood of offers must
    // not climb the tree once per entry.
    RefreshEnabled = false;
}

// Runs before the TData part is destroyed, so Forget can still read Prev to move a cursor on.
tRecentFile::~tRecentFile() {
    if (owner_) owner_->Forget(this);
}

void tRecentFile::SaveToFile(TextFile& f) {
    WriteString(f, FileName);
    WriteInteger(f, FileSize);
    WriteInteger(f, FileIndex);
    WriteBoolean(f, Announced);
    WriteCardinal(f, Reserved);
    WriteByte(f, HopCount);
    WriteAddress(f, HolderAddress);
    WriteDateTime(f, SeenAt);
    WriteInteger(f, SeenCount);
    WriteBoolean(f, Validated);
    WriteAddress(f, SourceAddress);
    WriteString(f, Hash);
}

// The fields carry no names in the file, so the reads must keep the order of SaveToFile.
void tRecentFile::LoadFromFile(TextFile& f) {
    FileName = ReadString(f);
    FileSize = ReadInteger(f);
    FileIndex = ReadInteger(f);
    Announced = ReadBoolean(f);
    Reserved = ReadCardinal(f);
    HopCount = ReadByte(f);
    HolderAddress = ReadAddress(f);
    SeenAt = ReadDateTime(f);
    SeenCount = ReadInteger(f);
    Validated = ReadBoolean(f);
    SourceAddress = ReadAddress(f);
    Hash = FileHasHashes() ? ReadString(f) : std::string();
}

tRecentFileLst::tRecentFileLst() {
    Persistent = true;
    Tag = RecentFileTag;
    RefreshEnabled = false;
}

tRecentFileLst::~tRecentFileLst() {
    // The entries outlive this part of the list while the base destroys them.
    for (TData* child = FirstChild; child; child = child->Next)
        static_cast<tRecentFile*>(child)->owner_ = nullptr;
    AnnounceCursor = nullptr;
    // A cursor may outlive the list. The null list_ keeps its destructor from reaching into
    // cursors_ after that is gone, and the null entry_ ends its walk.
    for (tRecentFileCursor* cursor : cursors_) {
        cursor->list_ = nullptr;
        cursor->entry_ = nullptr;
    }
}

bool tRecentFileLst::WithinHopLimits(uint8_t hopCount, size_t nameLength, int32_t size) {
    if (hopCount == 0) return true;
    // Hop count 3 uses row 2: a name shorter than 170 bytes and a size above 102400 bytes and
    // below 980 MB. Hop count 40 is cut to 12 and uses row 11.
    const HopLimit& limit = HopLimits[std::min<size_t>(hopCount, HopLimits.size()) - 1];
    return nameLength < limit.nameBelow && size > limit.sizeAbove && size < limit.sizeBelow;
}

void tRecentFileLst::AddRecentFile(bool announced, std::string_view name, std::string_view hash,
                                   uint32_t reserved, const TAddressRecord& source,
                                   const TAddressRecord& holder, uint8_t hopCount, int32_t index,
                                   int32_t size) {
    if (!WithinHopLimits(hopCount, name.size(), size)) return;
    int looked = 0;
    // A repeat raises SeenCount and changes nothing else: the entry keeps its place, time and hop
    // count. An equal entry further back than the window is not found, and the offer is then
    // appended as a new one.
    for (TData* child = LastChild; child && looked < DuplicateWindow;
         child = child->Prev, ++looked) {
        auto* entry = static_cast<tRecentFile*>(child);
        if (entry->FileSize == size && entry->HolderAddress == holder &&
            SameTextNoCase(entry->FileName, name)) {
            ++entry->SeenCount;
            return;
        }
    }
    auto entry = std::make_unique<tRecentFile>();
    entry->FileName = name;
    entry->FileSize = size;
    entry->FileIndex = index;
    entry->Announced = announced;
    entry->Reserved = reserved;
    entry->HopCount = hopCount;
    entry->HolderAddress = holder;
    entry->SeenAt = Now();
    entry->SourceAddress = source;
    entry->Hash = hash;
    Append(entry.release());
}

void tRecentFileLst::AddRecentFile(const RecentFileOffer& offer) {
    AddRecentFile(offer.hit.announced, offer.hit.name, offer.hit.sha1, 0,
                  ParseAddress(offer.sourceAddress, uint16_t(offer.sourcePort)),
                  ParseAddress(offer.hit.address, offer.hit.port), offer.hops,
                  int32_t(offer.hit.index), offer.hit.size);
}

tRecentFile* tRecentFileLst::NextEntryToValidate() {
    // Step past the newest entries; the one reached is the newest that may be inspected.
    const TData* newestInspectable = LastChild;
    // 51 steps back from the last entry reach the 52nd newest. A list of 51 entries or fewer runs
    // out first, and nothing is inspected yet.
    for (int skipped = 0; newestInspectable && skipped < UninspectedNewest; ++skipped)
        newestInspectable = newestInspectable->Prev;
    if (!newestInspectable) return nullptr;
    const uint64_t boundary = static_cast<const tRecentFile*>(newestInspectable)->sequence_;
    // Uninspected entries newer than the boundary lie among those newest: at most that many.
    tRecentFile* entry = newestUnvalidated_;
    // With 60 entries numbered 1 to 60, none inspected, the boundary is 9: the walk passes 60 down
    // to 10 and takes 9, and the next call takes 8. Entries whose Validated was set elsewhere
    // leave the chain on the way.
    while (entry && (entry->sequence_ > boundary || entry->Validated)) {
        // Read first, because Unchain clears the entry's links.
        tRecentFile* older = entry->olderUnvalidated_;
        if (entry->Validated) Unchain(entry);
        entry = older;
    }
    if (!entry) return nullptr;
    entry->Validated = true;
    Unchain(entry);
    return entry;
}

void tRecentFileLst::RebroadcastNextEntry() {
    tRecentFile* entry = AnnounceCursor ? AnnounceCursor : static_cast<tRecentFile*>(FirstChild);
    if (!entry) return;
    // The cursor moves on even when the entry is not sent, so one at MaxHops uses up a step. After
    // the last entry it is null, and the next step starts at the oldest.
    AnnounceCursor = static_cast<tRecentFile*>(entry->Next);
    if (entry->HopCount < MaxHops && RelayRecentFile) RelayRecentFile(*entry, entry->RelayKind());
}

// Saved entries skip the hop limits and the search for repeats. They get new sequence numbers in
// file order, and those saved as inspected stay out of the chain.
void tRecentFileLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    auto entry = std::make_unique<tRecentFile>();
    entry->LoadFromFile(f);
    Append(entry.release());
}

void tRecentFileLst::Append(tRecentFile* entry) {
    entry->owner_ = this;
    // Numbers must grow along the list, since NextEntryToValidate compares them to tell whether an
    // entry is among the newest.
    entry->sequence_ = ++nextSequence_;
    if (!entry->Validated) {
        entry->olderUnvalidated_ = newestUnvalidated_;
        if (newestUnvalidated_) newestUnvalidated_->newerUnvalidated_ = entry;
        newestUnvalidated_ = entry;
    }
    AddChild(entry);
    // Deletion runs Forget through the destructor: a walk standing on the oldest entry ends, and a
    // gossip cursor there starts over.
    while (ChildCount > MaxEntries)
        delete FirstChild;
}

void tRecentFileLst::Forget(tRecentFile* entry) {
    if (AnnounceCursor == entry) AnnounceCursor = nullptr;
    for (tRecentFileCursor* cursor : cursors_)
        if (cursor->entry_ == entry) cursor->StepOlder();
    Unchain(entry);
    entry->owner_ = nullptr;
}

void tRecentFileLst::Unchain(tRecentFile* entry) {
    // An entry without neighbours is in the chain only when it is the head. Others have left it
    // already or never joined, and Forget passes those in too.
    if (!entry->olderUnvalidated_ && !entry->newerUnvalidated_ && newestUnvalidated_ != entry)
        return;
    if (entry->olderUnvalidated_)
        entry->olderUnvalidated_->newerUnvalidated_ = entry->newerUnvalidated_;
    // No newer neighbour means the entry was the head, so the next older one takes over.
    if (entry->newerUnvalidated_)
        entry->newerUnvalidated_->olderUnvalidated_ = entry->olderUnvalidated_;
    else
        newestUnvalidated_ = entry->olderUnvalidated_;
    entry->olderUnvalidated_ = entry->newerUnvalidated_ = nullptr;
}

// The walk starts at the entry that is newest now and does not meet later ones; on an empty list
// it has ended already. Registering lets Forget move the cursor.
tRecentFileCursor::tRecentFileCursor(tRecentFileLst& list)
    : list_(&list), entry_(static_cast<tRecentFile*>(list.LastChild)) {
    list.cursors_.push_back(this);
}

tRecentFileCursor::~tRecentFileCursor() {
    if (list_) std::erase(list_->cursors_, this);
}

void tRecentFileCursor::StepOlder() {
    // Prev is null at the oldest entry, which ends the walk, and further calls change nothing.
    if (entry_) entry_ = static_cast<tRecentFile*>(entry_->Prev);
}
