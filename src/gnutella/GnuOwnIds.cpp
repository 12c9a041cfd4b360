#include "gnutella/GnuOwnIds.h"

tGnuOwnIds GnuOwnIds;

void tGnuOwnIds::Note(const TGuid& id) {
    if (count_ == Capacity)
        ids_.erase(ring_[next_]);
    else
        ++count_;
    ring_[next_] = id;
    next_ = (next_ + 1) % Capacity;
    ids_.insert(id);
}
