#pragma once
// Newest routing record per descriptor ID, kept in step with a bounded list of records
// (children of one TData list, oldest first). Finding the newest record with an ID is then
// one probe of a flat table instead of a walk from the end of the list. The table has room
// for twice the list's capacity, so it never fills and never allocates after creation.
#include "platform/Guid.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

struct GuidHash {
    std::size_t operator()(const TGuid& id) const {
        uint64_t a, b;
        std::memcpy(&a, id.data(), 8);
        std::memcpy(&b, id.data() + 8, 8);
        uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return std::size_t(h);
    }
};

// Record: a TData with a TGuid field Id.
template <class Record> class GnuRouteIndex {
public:
    explicit GnuRouteIndex(std::size_t capacity)
        : slots_(std::bit_ceil(2 * capacity + 2)), mask_(slots_.size() - 1) {}

    // record was just appended to the list.
    void Added(Record* record) {
        Slot& slot = slots_[Probe(record->Id)];
        slot.id = record->Id;
        slot.record = record;
    }

    // record is about to leave the list (still linked).
    void Removed(const Record* record) {
        const std::size_t at = Probe(record->Id);
        if (slots_[at].record != record) return;
        // Records leave oldest first, so an older one with the same ID is rare; when the
        // newest leaves out of turn, the next newest takes its place.
        for (auto* node = record->Prev; node; node = node->Prev) {
            auto* older = dynamic_cast<Record*>(node);
            if (older && older->Id == record->Id) {
                slots_[at].record = older;
                return;
            }
        }
        Erase(at);
    }

    Record* Newest(const TGuid& id) const { return slots_[Probe(id)].record; }

private:
    struct Slot {
        TGuid id{};
        Record* record = nullptr; // none: the slot is free
    };

    std::size_t Home(const TGuid& id) const { return GuidHash{}(id)&mask_; }

    // The slot that holds id, or the free slot where it would go.
    std::size_t Probe(const TGuid& id) const {
        std::size_t at = Home(id);
        while (slots_[at].record && slots_[at].id != id)
            at = (at + 1) & mask_;
        return at;
    }

    // Frees a slot and moves up the entries behind it that would no longer be found.
    void Erase(std::size_t hole) {
        for (std::size_t next = (hole + 1) & mask_; slots_[next].record;
             next = (next + 1) & mask_) {
            const std::size_t home = Home(slots_[next].id);
            if (((next - home) & mask_) >= ((next - hole) & mask_)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole].record = nullptr;
    }

    std::vector<Slot> slots_;
    std::size_t mask_;
};
