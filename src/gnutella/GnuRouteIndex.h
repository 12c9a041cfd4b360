#pragma once
// Newest routing record per descriptor ID, kept in step with a bounded list of records
// (children of one TData list, oldest first). Finding the newest record with an ID is then
// one probe of a flat table instead of a walk from the end of the list. The table has room
// for twice the list's capacity, so it never fills and never allocates after creation.
// Beside the slots a byte per slot holds a few bits of its ID's hash (0: free): most IDs
// asked for are new ones, and such a probe then reads that small array alone.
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

// Two IDs compared as two words, without a call.
inline bool SameGuid(const TGuid& a, const TGuid& b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Record: a TData with a TGuid field Id.
template <class Record> class GnuRouteIndex {
public:
    explicit GnuRouteIndex(std::size_t capacity)
        : slots_(std::bit_ceil(2 * capacity + 2)), tags_(slots_.size()), mask_(slots_.size() - 1) {}

    // Where an ID's newest record is, or would go: one probe to ask and then to add.
    struct Spot {
        std::size_t at;
        std::size_t hash;
    };
    Spot Find(const TGuid& id) const {
        const std::size_t hash = GuidHash{}(id);
        return {Probe(id, hash), hash};
    }
    Record* At(const Spot& spot) const { return tags_[spot.at] ? slots_[spot.at].record : nullptr; }

    // record, whose ID was looked up as spot with nothing changed since, was just appended to
    // the list.
    void AddedAt(const Spot& spot, Record* record) {
        Slot& slot = slots_[spot.at];
        slot.id = record->Id;
        slot.record = record;
        slot.home = uint32_t(spot.hash & mask_);
        tags_[spot.at] = TagOf(spot.hash);
    }
    // record was just appended to the list.
    void Added(Record* record) { AddedAt(Find(record->Id), record); }

    // record is about to leave the list (still linked).
    void Removed(const Record* record) {
        const std::size_t at = Probe(record->Id, GuidHash{}(record->Id));
        if (!tags_[at] || slots_[at].record != record) return;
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

    // Asks the memory for the slot where id's probe starts, ahead of a Removed for it.
    void Prefetch(const TGuid& id) const {
        const std::size_t hash = GuidHash{}(id);
        const std::size_t at = hash & mask_;
        __builtin_prefetch(&tags_[at]);
        __builtin_prefetch(&slots_[at]);
    }

    // A free slot is not read: for a new ID the tags alone answer.
    Record* Newest(const TGuid& id) const { return At(Find(id)); }

private:
    struct Slot {
        TGuid id{};
        Record* record = nullptr; // none while the slot's tag is 0
        uint32_t home = 0;        // where its probe starts: a removal hashes nothing again
    };

    // Never 0, from bits that the slot number does not use.
    static uint8_t TagOf(std::size_t hash) { return uint8_t(hash >> 57) | 0x80; }

    // The slot that holds id, or the free slot where it would go.
    std::size_t Probe(const TGuid& id, std::size_t hash) const {
        const uint8_t tag = TagOf(hash);
        std::size_t at = hash & mask_;
        while (tags_[at] && (tags_[at] != tag || !SameGuid(slots_[at].id, id)))
            at = (at + 1) & mask_;
        return at;
    }

    // Frees a slot and moves up the entries behind it that would no longer be found.
    void Erase(std::size_t hole) {
        for (std::size_t next = (hole + 1) & mask_; tags_[next]; next = (next + 1) & mask_) {
            const std::size_t home = slots_[next].home;
            if (((next - home) & mask_) >= ((next - hole) & mask_)) {
                slots_[hole] = slots_[next];
                tags_[hole] = tags_[next];
                hole = next;
            }
        }
        tags_[hole] = 0;
        slots_[hole].record = nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<uint8_t> tags_;
    std::size_t mask_;
};
