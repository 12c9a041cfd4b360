#include "gnutella/GnuOwnIds.h"

#include "gnutella/GnuRouteIndex.h"

tGnuOwnIds GnuOwnIds;

namespace {
std::size_t Home(const TGuid& id, std::size_t mask) {
    return GuidHash{}(id)&mask;
}
} // namespace

std::size_t tGnuOwnIds::Probe(const TGuid& id) const {
    std::size_t at = Home(id, Mask);
    while (slots_[at] != 0 && ring_[slots_[at] - 1u] != id)
        at = (at + 1) & Mask;
    return at;
}

// Frees a slot and moves up the entries behind it that would no longer be found.
void tGnuOwnIds::Erase(std::size_t hole) {
    for (std::size_t next = (hole + 1) & Mask; slots_[next] != 0; next = (next + 1) & Mask) {
        const std::size_t home = Home(ring_[slots_[next] - 1u], Mask);
        if (((next - home) & Mask) >= ((next - hole) & Mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = 0;
}

void tGnuOwnIds::Note(const TGuid& id) {
    if (count_ == Capacity) {
        // The oldest leaves, unless the same ID was noted again since: then it stays.
        const std::size_t at = Probe(ring_[next_]);
        if (slots_[at] == next_ + 1) Erase(at);
    } else {
        ++count_;
    }
    ring_[next_] = id;
    slots_[Probe(id)] = uint16_t(next_ + 1);
    next_ = (next_ + 1) % Capacity;
}
