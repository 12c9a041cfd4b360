#pragma once
// A list's children by file size, for the lookups that would otherwise walk the list. The
// size is noted when a child joins, so a child whose own part is already gone when it
// leaves is still found and taken out.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

class TData;

template <class T> class SizeIndex {
public:
    void Add(T* child, int32_t size) {
        bySize_.emplace(size, child);
        sizeOf_[child] = size;
    }
    // False when the child was not in the index.
    bool Remove(const TData* child) {
        const auto found = sizeOf_.find(child);
        if (found == sizeOf_.end()) return false;
        auto [at, end] = bySize_.equal_range(found->second);
        for (; at != end; ++at)
            if (at->second == child) {
                bySize_.erase(at);
                break;
            }
        sizeOf_.erase(found);
        return true;
    }
    // The children of one size, in no particular order.
    auto OfSize(int32_t size) const { return bySize_.equal_range(size); }
    bool Contains(const TData* child) const { return sizeOf_.contains(child); }
    bool Holds(const TData* child, int32_t size) const {
        const auto found = sizeOf_.find(child);
        return found != sizeOf_.end() && found->second == size;
    }
    std::size_t Count() const { return sizeOf_.size(); }

private:
    std::unordered_multimap<int32_t, T*> bySize_;
    std::unordered_map<const TData*, int32_t> sizeOf_;
};
