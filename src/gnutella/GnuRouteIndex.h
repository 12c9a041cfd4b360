#pragma once
// Newest routing record per descriptor ID, kept in step with a bounded list of records
// (children of one TData list, oldest first). Finding the newest record with an ID is then
// one hash lookup instead of a walk from the end of the list.
#include "platform/Guid.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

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
    explicit GnuRouteIndex(std::size_t capacity) { newest_.reserve(capacity + 1); }

    // record was just appended to the list.
    void Added(Record* record) { newest_[record->Id] = record; }

    // record is about to leave the list (still linked).
    void Removed(const Record* record) {
        auto it = newest_.find(record->Id);
        if (it == newest_.end() || it->second != record) return;
        // Records leave oldest first, so an older one with the same ID is rare; when the
        // newest leaves out of turn, the next newest takes its place.
        for (auto* node = record->Prev; node; node = node->Prev) {
            auto* older = dynamic_cast<Record*>(node);
            if (older && older->Id == record->Id) {
                it->second = older;
                return;
            }
        }
        newest_.erase(it);
    }

    Record* Newest(const TGuid& id) const {
        auto it = newest_.find(id);
        return it == newest_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<TGuid, Record*, GuidHash> newest_;
};
