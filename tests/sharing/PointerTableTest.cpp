// The pointer table behind the library's lookups, against a plain multiset of the same
// items: crowded runs, wrapping at the end of the array, repeated keys and growth.
#include "sharing/PointerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {
// Drives a PointerTable with random and hand-picked inserts and erasures and compares what it
// returns with a std::multiset or with known items. The table holds bare pointers, so each test
// keeps its items alive itself. CrowdedHash and SameKey tie a key to an item, and Found collects
// the matches in a form that shows a missed or repeated visit as a difference.
struct Item {
    int key;
};

// Few distinct hashes: long runs, and runs that wrap past the end of the array.
struct CrowdedHash {
    // Keys 3 and 10 both give 3, and the keys 0 to 39 share seven hashes. The overload for items
    // has to give the same number as this one, or a lookup by key would start in the wrong place.
    std::size_t operator()(int key) const { return std::size_t(key % 7); }
    std::size_t operator()(const Item* item) const { return (*this)(item->key); }
};
struct SameKey {
    bool operator()(int key, const Item* item) const { return item->key == key; }
};
using Table = PointerTable<Item, CrowdedHash, SameKey>;

std::multiset<const Item*> Found(const Table& table, int key) {
    std::multiset<const Item*> found;
    table.ForEachEqual(key, [&found](Item* item) {
        found.insert(item);
        // True keeps the walk going to the next match.
        return true;
    });
    return found;
}
} // namespace

TEST(PointerTableTest, AgreesWithAMultisetThroughInsertsAndErasures) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<Item>> items;
    std::multiset<const Item*> held;
    Table table;
    for (int step = 0; step < 20000; ++step) {
        // The check for an empty set also keeps the modulo by held.size() below from dividing by
        // zero.
        if (held.empty() || random() % 3 != 0) {
            items.push_back(std::make_unique<Item>(Item{int(random() % 40)}));
            table.Insert(items.back().get());
            held.insert(items.back().get());
        } else {
            auto it = held.begin();
            std::advance(it, random() % held.size());
            table.Erase(*it);
            held.erase(it);
        }
        if (step % 97 != 0) continue;
        ASSERT_EQ(table.Count(), held.size()) << step;
        for (int key = 0; key < 40; ++key) {
            std::multiset<const Item*> expected;
            for (const Item* item : held)
                if (item->key == key) expected.insert(item);
            ASSERT_EQ(Found(table, key), expected) << "step " << step << ", key " << key;
        }
    }
}

TEST(PointerTableTest, FindStopsAtTheFirstMatchAndErasingAnAbsentItemChangesNothing) {
    // 10 % 7 is 3, so c has the same hash as a and b under another key. The stranger has key 3 too
    // but is never inserted, so erasing it shows that Erase goes by address and not by key.
    Item a{3}, b{3}, c{10}, stranger{3};
    Table table;
    EXPECT_EQ(table.Find(3), nullptr);
    table.Erase(&a);
    for (Item* item : {&a, &b, &c})
        table.Insert(item);
    const Item* first = table.Find(3);
    EXPECT_TRUE(first == &a || first == &b);
    int visits = 0;
    table.ForEachEqual(3, [&visits](Item*) { return ++visits < 1; });
    EXPECT_EQ(visits, 1);
    table.Erase(&stranger);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(Found(table, 3), (std::multiset<const Item*>{&a, &b}));
    EXPECT_EQ(table.Find(10), &c);
    for (Item* item : {&a, &b, &c})
        table.Erase(item);
    EXPECT_EQ(table.Find(10), nullptr);
    table.Insert(&b);
    EXPECT_EQ(table.Find(3), &b) << "an emptied table takes items again";
    table.Clear();
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(PointerTableTest, ReservedRoomTakesItemsAndFitGivesTheRestBack) {
    std::vector<Item> items(300);
    for (size_t i = 0; i < items.size(); ++i)
        items[i].key = int(i % 40);
    Table table;
    table.Reserve(100000);
    table.Reserve(10); // less than there is room for: nothing changes
    for (Item& item : items)
        table.Insert(&item);
    table.Fit();
    // 300 items over 40 keys leave eight under key 7. One of them is taken out after the table was
    // fitted, so seven must still be found.
    table.Erase(&items[7]);
    for (int key = 0; key < 40; ++key) {
        std::multiset<const Item*> expected;
        for (const Item& item : items)
            if (item.key == key && &item != &items[7]) expected.insert(&item);
        ASSERT_EQ(Found(table, key), expected) << key;
    }
    EXPECT_EQ(table.Count(), items.size() - 1);
}
