/*
 * Caches address verdicts in a child list ordered by last use: Recall moves a hit to the end and
 * Remember drops entries from the front.
 */
#include "gnutella/ValidateIPLst.h"

tValidateIPLst::tValidateIPLst() {}

tValidateIP* tValidateIPLst::Recall(std::string_view address) {
    for (TData* child = LastChild; child; child = child->Prev) {
        auto* entry = static_cast<tValidateIP*>(child);
        if (entry->Address != address) continue;
        // Moving the entry changes its Prev link, so the walk must not continue afterwards; the
        // return below ensures that.
        if (entry != LastChild) {
            RemoveChild(entry);
            AddChild(entry);
        }
        return entry;
    }
    return nullptr;
}

void tValidateIPLst::Remember(std::string_view address, bool acceptable) {
    auto* entry = new tValidateIP;
    entry->Address = address;
    entry->Verdict = acceptable ? 1 : 0;
    AddChild(entry);
    while (ChildCount > MaxEntries)
        delete FirstChild;
}
