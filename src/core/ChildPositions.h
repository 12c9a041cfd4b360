#pragma once
// The children of one node by their place in its list order, so that taking the child at a
// position needs no walk. The owner reports every append and removal; any other change of
// the order (a sort, a swap, a move) shows in the list's version, and the next question
// rebuilds the index from the list.
#include <cstdint>
#include <unordered_map>
#include <vector>

class TData;

class ChildPositions {
public:
    explicit ChildPositions(const TData& owner) : owner_(owner) {}

    // After TData::AddChild, with the list's version from before it.
    void Added(const TData* child, uint64_t versionBefore);
    // After TData::RemoveChild, with the list's version from before it.
    void Removed(const TData* child, uint64_t versionBefore);
    // The child at the position (from 0) in list order; none beyond the end.
    TData* At(uint32_t position);

private:
    void Rebuild();
    void Append(TData* child);

    const TData& owner_;
    // Slots in list order; none where a child has left.
    std::vector<TData*> slots_;
    // Sums of occupied slots (a Fenwick tree, from 1).
    std::vector<uint32_t> sums_;
    std::unordered_map<const TData*, uint32_t> slotOf_;
    uint64_t version_ = ~uint64_t(0);
};
