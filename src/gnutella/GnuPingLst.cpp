#include "gnutella/GnuPingLst.h"

tGnuPingLst::tGnuPingLst() {}

void tGnuPingLst::AddChild(TData* child) {
    TData::AddChild(child);
    if (auto* record = dynamic_cast<tGnuPing*>(child)) index_.Added(record);
    while (ChildCount > Capacity)
        delete FirstChild;
}

void tGnuPingLst::RemoveChild(TData* child) {
    if (!child || child->Parent != this) return;
    if (auto* record = dynamic_cast<tGnuPing*>(child)) index_.Removed(record);
    TData::RemoveChild(child);
}
