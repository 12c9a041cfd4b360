/*
 * Appends each new message before deleting from the front, so the newest one stays.
 */
#include "gnutella/GnuMessageLst.h"

tGnuMessageLst::tGnuMessageLst() {}

void tGnuMessageLst::AddChild(TData* child) {
    TData::AddChild(child);
    while (ChildCount > Capacity)
        delete FirstChild;
}
