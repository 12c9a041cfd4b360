// The index of a list's children by position: after appends, removals anywhere, sorts and
// swaps it answers what a walk of the list answers.
#include "core/ChildPositions.h"
#include "core/Data.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

namespace {
class Item : public TData {
public:
    explicit Item(int key) : Key(key) {}
    int Key;
};

class IndexedList : public TData {
public:
    void AddChild(TData* child) override {
        const uint64_t before = ListVersion();
        TData::AddChild(child);
        positions.Added(child, before);
    }
    void RemoveChild(TData* child) override {
        const uint64_t before = ListVersion();
        TData::RemoveChild(child);
        positions.Removed(child, before);
    }
    bool CompareChildren(int, const TData* x, const TData* y) const override {
        return static_cast<const Item*>(x)->Key < static_cast<const Item*>(y)->Key;
    }
    ChildPositions positions{*this};
};

TData* Walk(const TData& list, int position) {
    TData* child = list.FirstChild;
    for (int i = 0; child && i < position; ++i)
        child = child->Next;
    return child;
}

void ExpectSameAsWalk(IndexedList& list, int step) {
    for (int i = 0; i <= list.ChildCount; ++i)
        ASSERT_EQ(list.positions.At(uint32_t(i)), Walk(list, i)) << "step " << step << " at " << i;
}

TEST(ChildPositions, AnswersAsTheWalkThroughAppendsRemovalsSortsAndSwaps) {
    Random::Seed(5);
    IndexedList list;
    list.SortMode = 1;
    ExpectSameAsWalk(list, -1);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t action = Random::Below(20);
        if (action < 11 || list.ChildCount == 0) {
            list.AddChild(new Item(int(Random::Below(1000))));
        } else if (action < 18) {
            delete Walk(list, int(Random::Below(uint32_t(list.ChildCount))));
        } else if (action == 18) {
            list.Sort();
        } else {
            TData* a = Walk(list, int(Random::Below(uint32_t(list.ChildCount))));
            TData* b = Walk(list, int(Random::Below(uint32_t(list.ChildCount))));
            list.Swap(a, b);
        }
        // Questions between changes, and runs of changes without any.
        if (step % 7 != 0) ExpectSameAsWalk(list, step);
    }
    // A child that moves to another list leaves this one.
    IndexedList other;
    while (list.FirstChild)
        other.AddChild(list.FirstChild);
    ExpectSameAsWalk(list, 3000);
    ExpectSameAsWalk(other, 3000);
}
} // namespace
