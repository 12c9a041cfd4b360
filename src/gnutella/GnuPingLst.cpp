#include "gnutella/GnuPingLst.h"

#include <typeinfo>

tGnuPingLst::tGnuPingLst() {}

namespace {
// A whole routing record; not one whose own part is already destroyed. An exact type test
// costs far less than a cast that searches the class tree, once per ping.
tGnuPing* Record(TData* child) {
    return child && typeid(*child) == typeid(tGnuPing) ? static_cast<tGnuPing*>(child) : nullptr;
}

void PrefetchRecord(const TData* record) {
    const char* bytes = reinterpret_cast<const char*>(record);
    for (std::size_t offset = 0; offset < sizeof(tGnuPing); offset += 64)
        __builtin_prefetch(bytes + offset);
    __builtin_prefetch(bytes + sizeof(tGnuPing) - 1);
}
} // namespace

void tGnuPingLst::AddChild(TData* child) {
    TData::AddChild(child);
    if (tGnuPing* record = Record(child)) index_.Added(record);
    DropOldest();
}

bool tGnuPingLst::AddFirstSeen(const TGuid& id, std::string_view originIP, uint8_t hops) {
    const auto spot = index_.Find(id);
    if (index_.At(spot)) return false;
    auto* record = new tGnuPing(id, originIP, hops);
    TData::AddChild(record);
    index_.AddedAt(spot, record);
    DropOldest();
    return true;
}

void tGnuPingLst::DropOldest() {
    while (ChildCount > Capacity)
        delete FirstChild;
    // The oldest leaves with the next ping, the one after it with the ping after that. The
    // oldest was fetched by the ping before, so its slot can be fetched now, together with
    // the next one: none of them is waited for when it leaves.
    if (ChildCount != Capacity) return;
    if (const tGnuPing* oldest = Record(FirstChild)) {
        index_.Prefetch(oldest->Id);
        if (oldest->Next) PrefetchRecord(oldest->Next);
    }
}

void tGnuPingLst::RemoveChild(TData* child) {
    if (!child || child->Parent != this) return;
    if (tGnuPing* record = Record(child)) index_.Removed(record);
    TData::RemoveChild(child);
}
