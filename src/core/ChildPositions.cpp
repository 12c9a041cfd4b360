/*
 * Finds the child at a list position in logarithmic time with a Fenwick tree over slots, some of
 * which may be empty. Added and Removed patch the index only when it was current and the list
 * moved by exactly one version; otherwise they mark it stale. At then rebuilds it from the list
 * before answering.
 */
#include "core/ChildPositions.h"

#include "core/Data.h"

namespace {
constexpr uint64_t Stale = ~uint64_t(0);

uint32_t LowBit(uint32_t i) {
    // Lowest set bit by two's complement: 12 gives 4.
    return i & (~i + 1);
}
} // namespace

void ChildPositions::Added(const TData* child, uint64_t versionBefore) {
    const uint64_t now = owner_.ListVersion();
    if (now == versionBefore) return;
    // Append can only extend the end, so a child that landed elsewhere also makes the index stale.
    if (version_ != versionBefore || now != versionBefore + 1 || owner_.LastChild != child) {
        version_ = Stale;
        return;
    }
    Append(owner_.LastChild);
    version_ = now;
}

void ChildPositions::Removed(const TData* child, uint64_t versionBefore) {
    const uint64_t now = owner_.ListVersion();
    if (now == versionBefore) return;
    const auto found = slotOf_.find(child);
    if (version_ != versionBefore || now != versionBefore + 1 || found == slotOf_.end()) {
        version_ = Stale;
        return;
    }
    // Emptying the slot keeps later slot numbers valid. Slot 4 then lowers sums 5, 6, 8, 16 and so
    // on, the ones that cover it.
    slots_[found->second] = nullptr;
    for (uint32_t i = found->second + 1; i < sums_.size(); i += LowBit(i))
        --sums_[i];
    slotOf_.erase(found);
    version_ = now;
    // Left slots are dropped once they are most of the index.
    if (slots_.size() > 2 * slotOf_.size() + 64) version_ = Stale;
}

TData* ChildPositions::At(uint32_t position) {
    if (version_ != owner_.ListVersion()) Rebuild();
    // Counts the children present, not the slots.
    if (position >= slotOf_.size()) return nullptr;
    // The highest index whose sum stays at or below the position.
    uint32_t index = 0;
    // With slots A, empty, C and position 1, rest is 2: step 2 takes sum 1 and leaves rest 1, step
    // 1 finds sum 1 not below it, and index 2 is C.
    uint32_t rest = position + 1;
    uint32_t step = 1;
    while (step * 2 < sums_.size())
        step *= 2;
    for (; step > 0; step /= 2)
        if (index + step < sums_.size() && sums_[index + step] < rest) {
            index += step;
            rest -= sums_[index];
        }
    return slots_[index];
}

void ChildPositions::Rebuild() {
    slots_.clear();
    // Sum 0 is a filler, as the tree counts from 1.
    sums_.assign(1, 0);
    slotOf_.clear();
    for (TData* child = owner_.FirstChild; child; child = child->Next)
        Append(child);
    version_ = owner_.ListVersion();
}

void ChildPositions::Append(TData* child) {
    if (sums_.empty()) sums_.push_back(0);
    const auto slot = uint32_t(slots_.size());
    slots_.push_back(child);
    slotOf_[child] = slot;
    // The new sum covers the slots (i - LowBit(i), i]: itself and the sums below it.
    const uint32_t i = slot + 1;
    // For i = 8 this is 1 plus sums 7, 6 and 4.
    uint32_t sum = 1;
    for (uint32_t j = i - 1; j > i - LowBit(i); j -= LowBit(j))
        sum += sums_[j];
    sums_.push_back(sum);
}
