// Stable numbers of searches, results and shares: never given twice, kept by the numbers
// file over a restart, fresh when the file no longer fits the data file.
#include "core/ItemNumbers.h"
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "node/FirstDataFile.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {
// The order of the members matters: home is built from dir, and data, declared last, is destroyed
// first, so its closing save still finds the directory. home ends in a slash because file names
// are appended to it directly.
class ItemNumbersTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string home = dir.path().toStdString() + "/home/";
    std::unique_ptr<tDPTDataStructuur> data;

    void SetUp() override {
        FirstDataFileSettings first;
        first.home = home;
        ASSERT_TRUE(WriteFirstDataFile(first));
        data = std::make_unique<tDPTDataStructuur>(home);
    }

    // The tree owns the search; the returned pointer ends with a delete or a Restart.
    TSearch* AddSearch(const std::string& words) {
        auto* search = new TSearch;
        search->SetKeyWords(words, "", "");
        Branches.searches->AddChild(search);
        return search;
    }

    // The numbers of the searches, in list order.
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> numbers;
        for (const TData* c = Branches.searches->FirstChild; c; c = c->Next)
            numbers.push_back(ItemNumber(*c));
        return numbers;
    }

    void Restart() {
        // The old structure must be gone before the new one is built. With the assignment alone
        // the new one would load first, and the old one would save over its files afterwards.
        data.reset(); // saves
        data = std::make_unique<tDPTDataStructuur>(home);
    }
};

TEST_F(ItemNumbersTest, NumbersOutliveRemovalsAndRestartsAndAreNeverGivenTwice) {
    AddSearch("one");
    TSearch* two = AddSearch("two");
    AddSearch("three");
    auto* result = new TSearchResult;
    result->FileName = "three.mp3";
    static_cast<TSearch*>(Branches.searches->LastChild)->AddChild(result);
    // The last search is asked first and still gets 3; numbering in the order of asking would give
    // it 1.
    EXPECT_EQ(ItemNumber(*Branches.searches->LastChild), 3) << "new items count in list order";
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
    // Results are numbered within their own search, so this one starts at 1 again.
    EXPECT_EQ(ItemNumber(*result), 1);
    delete two;
    // The removed search leaves a gap: 2 is not used again, and looking it up finds nothing.
    EXPECT_EQ(ItemNumber(*AddSearch("four")), 4);
    EXPECT_EQ(ItemWithNumber(*Branches.searches, 2), nullptr);

    Restart();
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 4}));
    // Pointers from before the restart are dead, so the search is found again by its number and
    // recognised by its words.
    const TData* three = ItemWithNumber(*Branches.searches, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(static_cast<const TSearch*>(three)->KeyWords1, "three");
    ASSERT_NE(three->FirstChild, nullptr);
    EXPECT_EQ(ItemNumber(*three->FirstChild), 1);
    EXPECT_EQ(ItemNumber(*AddSearch("five")), 5);
}

TEST_F(ItemNumbersTest, ANumbersFileThatNoLongerFitsGivesFreshNumbers) {
    AddSearch("one");
    AddSearch("two");
    Restart();
    data.reset();
    // Written after the reset, whose save would otherwise replace it. The data file holds two
    // searches, so this file does not fit and neither 9 nor 4 may turn up as a number.
    std::ofstream(home + "Vandrel.ids") << "searches : 9 4\nnonsense\nshares : x\n";
    data = std::make_unique<tDPTDataStructuur>(home);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2})) << "two searches, one number";
}
} // namespace
