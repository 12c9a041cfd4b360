/*
 * Keeps the index in step with the list: a record is indexed once linked and unindexed while still
 * linked, because the index walks Prev to find an older one.
 */
#include "gnutella/GnuQueryLst.h"

tGnuQueryLst::tGnuQueryLst() {}

void tGnuQueryLst::AddChild(TData* child) {
    TData::AddChild(child);
    if (auto* record = dynamic_cast<tGnuQuery*>(child)) index_.Added(record);
    while (ChildCount > Capacity)
        delete FirstChild;
}

void tGnuQueryLst::RemoveChild(TData* child) {
    if (!child || child->Parent != this) return;
    if (auto* record = dynamic_cast<tGnuQuery*>(child)) index_.Removed(record);
    TData::RemoveChild(child);
}
