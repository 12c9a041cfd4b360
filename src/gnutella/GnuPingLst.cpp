#include "gnutella/GnuPingLst.h"

#include <typeinfo>

tGnuPingLst::tGnuPingLst() {}

namespace {
// A whole routing record; not one whose own part is already destroyed. An exact type test
// costs far less than a cast that searches the class tree, once per ping.
tGnuPing* Record(TData* child) {
    return child && typeid(*child) == typeid(tGnuPing) ? static_cast<tGnuPing*>(child) : nullptr;
}
} // namespace

void tGnuPingLst::AddChild(TData* child) {
    TData::AddChild(child);
    if (tGnuPing* record = Record(child)) index_.Added(record);
    while (ChildCount > Capacity)
        delete FirstChild;
    // The oldest leaves with the next ping: fetched now, it is not waited for then.
    if (ChildCount == Capacity) __builtin_prefetch(&static_cast<tGnuPing*>(FirstChild)->Id);
}

void tGnuPingLst::RemoveChild(TData* child) {
    if (!child || child->Parent != this) return;
    if (tGnuPing* record = Record(child)) index_.Removed(record);
    TData::RemoveChild(child);
}
