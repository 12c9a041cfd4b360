// The range list: carving, the lowest missing offset, the block a connection fetches,
// presence, and the choice of probes.
#include "DownloadFixture.h"

#include "downloads/BlockChoice.h"
#include "downloads/CacheFileName.h"

#include <gtest/gtest.h>

namespace {

class BlockRanges : public DownloadTest {};

TEST_F(BlockRanges, InsertRangeCarvesEveryKindOfOverlap) {
    // A range is start, end and state, with both ends inclusive; state 0 is missing, 2 unconfirmed
    // and 3 confirmed.
    const struct {
        const char* what;
        std::vector<Range> before; // inserted in this order into an empty file of 1000
        Range inserted;
        // The order of the list is part of the result: a cut range keeps its place, the far half
        // of a split goes to the end, and the new range comes last. In the case over several
        // ranges, 150..349 frees the missing 200..299, trims 100..199 to 100..149 and 300..399 to
        // 350..399, then is appended.
        std::vector<Range> after;
    } cases[] = {
        {"enclosed: split in two, the far part appended",
         {},
         {100, 199, 3},
         {{0, 99, 0}, {200, 999, 0}, {100, 199, 3}}},
        {"inside the new range: freed",
         {{100, 199, 2}},
         {50, 250, 1},
         {{0, 49, 0}, {251, 999, 0}, {50, 250, 1}}},
        {"exactly the new range: freed",
         {{100, 199, 2}},
         {100, 199, 3},
         {{0, 99, 0}, {200, 999, 0}, {100, 199, 3}}},
        {"starts before and ends inside: cut at the end",
         {{0, 499, 3}},
         {400, 999, 2},
         {{0, 399, 3}, {400, 999, 2}}},
        {"starts inside and ends after: cut at the start",
         {{500, 999, 3}},
         {0, 599, 2},
         {{600, 999, 3}, {0, 599, 2}}},
        {"touching neighbours are left alone",
         {{100, 199, 3}},
         {200, 299, 2},
         {{0, 99, 0}, {300, 999, 0}, {100, 199, 3}, {200, 299, 2}}},
        {"one byte at each edge",
         {{0, 0, 3}},
         {999, 999, 2},
         {{1, 998, 0}, {0, 0, 3}, {999, 999, 2}}},
        {"over several ranges at once",
         {{100, 199, 3}, {300, 399, 2}},
         {150, 349, 1},
         {{0, 99, 0}, {100, 149, 3}, {400, 999, 0}, {350, 399, 2}, {150, 349, 1}}},
        {"the whole file", {{100, 199, 3}, {300, 399, 2}}, {0, 999, 0}, {{0, 999, 0}}},
        {"an empty range changes nothing", {}, {500, 499, 3}, {{0, 999, 0}}},
    };
    for (const auto& c : cases) {
        // A new download for each case, so that the list starts as the single missing range
        // 0..999.
        TDownload* d = AddDownload("file.bin", 1000);
        TDownloadBlockLst& blocks = d->GetBlocks();
        for (const auto& [start, end, state] : c.before)
            blocks.InsertRange(start, end, state);
        const auto [start, end, state] = c.inserted;
        blocks.InsertRange(start, end, uint8_t(state));
        EXPECT_EQ(RangesOf(blocks), c.after) << c.what;
        delete d;
    }
}

TEST_F(BlockRanges, NextMissingStartTakesRangesStartingAtOrAfterTheOffset) {
    TDownload* d = AddDownload("file.bin", 300);
    d->GetBlocks().MarkConfirmed(100, 199);
    // The missing ranges are 0..99 and 200..299. From offset 1 the first is passed over although
    // most of it lies ahead, because only the start of a range counts; from 201 no start is left
    // and the answer is -1.
    const struct {
        int32_t from, start;
    } cases[] = {{0, 0}, {1, 200}, {199, 200}, {200, 200}, {201, -1}, {300, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(NextMissingStart(*d, c.from), c.start) << c.from;

    d->GetBlocks().MarkUnconfirmed(0, 99);
    d->GetBlocks().MarkFetching(200, 299);
    EXPECT_EQ(NextMissingStart(*d, 0), -1) << "nothing missing";
    // A start of -1 is passed through as -1, so the result of NextMissingStart can be handed on
    // without a check.
    EXPECT_EQ(ChooseRangeEnd(*d, -1), -1);
}

TEST_F(BlockRanges, ChunkIsATenthOfTheFileBetweenOneAndTenMegabytes) {
    const struct {
        // firstEnd is inclusive, hence one less than the chunk when the file is split: a chunk of
        // 5242880 ends at 5242879.
        int32_t fileSize, chunk, firstEnd;
    } cases[] = {
        {5000000, 1048576, 1048575},     // 5 MB: raised to 1 MB
        {52428800, 5242880, 5242879},    // 50 MB: a tenth
        {209715200, 10485760, 10485759}, // 200 MB: lowered to 10 MB
        {524288000, 10485760, 10485759}, // 500 MB
        {1049601, 1048576, 1049600},     // the run is chunk + 1025 bytes: taken whole
        {1049602, 1048576, 1048575},     // one byte more: split
        {1000, 1048576, 999},            // a small file in one piece
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChunkSize(c.fileSize), c.chunk) << c.fileSize;
        TDownload* d = AddDownload("file.bin", c.fileSize);
        EXPECT_EQ(ChooseRangeEnd(*d, NextMissingStart(*d, 0)), c.firstEnd) << c.fileSize;
        delete d;
    }
}

TEST_F(BlockRanges, ParallelConnectionsTakeConsecutiveBlocksAndTheShortTailWhole) {
    TDownload* d = AddDownload("file.bin", 5000000);
    std::vector<std::pair<int32_t, int32_t>> blocks;
    // The limit of 20 only keeps the test from hanging should the start stop advancing; five
    // blocks are expected.
    for (int i = 0; i < 20; ++i) {
        const int32_t start = NextMissingStart(*d, 0);
        if (start < 0) break;
        const int32_t end = ChooseRangeEnd(*d, start);
        // Marking the block is what moves the next search on; without it each round would get
        // offset 0 again. After four chunks the start is 4194304, and the 805696 bytes left are
        // less than a chunk.
        d->GetBlocks().MarkFetching(start, end);
        blocks.emplace_back(start, end);
    }
    EXPECT_EQ(blocks, (std::vector<std::pair<int32_t, int32_t>>{{0, 1048575},
                                                                {1048576, 2097151},
                                                                {2097152, 3145727},
                                                                {3145728, 4194303},
                                                                {4194304, 4999999}}));
}

TEST_F(BlockRanges, RunStopsBeforeTheNextRangeThatIsNotMissing) {
    TDownload* d = AddDownload("file.bin", 10000000);
    TDownloadBlockLst& blocks = d->GetBlocks();
    blocks.MarkConfirmed(2000, 2999);
    EXPECT_EQ(ChooseRangeEnd(*d, 0), 1999);
    // This cuts 0..1999 into three missing pieces that stand apart in the list. The run has to
    // join them by their offsets; stopping at the end of the first piece would give 999.
    blocks.MarkMissing(1000, 1499); // adjacent missing ranges form one run
    EXPECT_EQ(ChooseRangeEnd(*d, 0), 1999);
    // A range starting right at the end found so far still shortens the run, whatever
    // the order of the list: the byte in flight is not fetched twice.
    blocks.MarkFetching(1999, 1999);
    EXPECT_EQ(ChooseRangeEnd(*d, 0), 1998);

    // The run is short enough to be taken whole, and the limit set by the byte in flight must hold
    // on that path too.
    TDownload* tail = AddDownload("tail.bin", 3000, 2);
    tail->GetBlocks().MarkFetching(2999, 2999);
    EXPECT_EQ(ChooseRangeEnd(*tail, 0), 2998);
}

TEST_F(BlockRanges, AllPresentCountsInListOrderUpToTheFirstGap) {
    TDownload* d = AddDownload("file.bin", 300);
    TDownloadBlockLst& blocks = d->GetBlocks();
    // Starts at a value that no count can have, which shows that the count is written even when
    // the answer is false.
    int64_t count = -1;
    EXPECT_FALSE(blocks.AllPresent(count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(blocks.HasConfirmed());

    blocks.MarkUnconfirmed(0, 99);  // list: 100..299 missing, 0..99
    blocks.MarkConfirmed(200, 299); // list: 100..199 missing, 0..99, 200..299
    EXPECT_TRUE(blocks.HasConfirmed());
    EXPECT_FALSE(blocks.AllPresent(count));
    EXPECT_EQ(count, 0) << "the missing range stands first in the list";

    // The missing range disappears and the fetched one is appended, so the two present ranges now
    // come first and 100 + 100 bytes are counted before the gap.
    blocks.MarkFetching(100, 199);
    EXPECT_FALSE(blocks.AllPresent(count));
    EXPECT_EQ(count, 200) << "0..99 and 200..299 stand before the range being fetched";

    // Unconfirmed data counts as present just like confirmed data.
    blocks.MarkUnconfirmed(100, 199);
    EXPECT_TRUE(blocks.AllPresent(count));
    EXPECT_EQ(count, 300);
}

TEST_F(BlockRanges, ProbesLieInsideConfirmedRangesOfAtLeast1024Bytes) {
    TDownload* d = AddDownload("file.bin", 100000);
    TDownloadBlockLst& blocks = d->GetBlocks();
    std::string temp;
    blocks.MarkConfirmed(0, 1022);       // 1023 bytes: too short
    blocks.MarkUnconfirmed(5000, 15000); // not confirmed
    EXPECT_EQ(blocks.ChooseProbeRange(temp), -1);

    // A probe covers offset..offset + 1023, so 20000 is the only offset that fits and the random
    // choice has a certain result.
    blocks.MarkConfirmed(20000, 21023); // exactly 1024 bytes: one possible probe
    ASSERT_EQ(blocks.ChooseProbeRange(temp), 20000);
    const std::string_view name = FileNamePart(temp);
    // The path is the cache directory directly followed by the name, so CacheDir has to carry its
    // own trailing separator.
    EXPECT_EQ(temp.substr(0, temp.size() - name.size()), branches.root.CacheDir);
    CacheName parsed;
    ASSERT_TRUE(ParseCacheName(name, parsed)) << name;
    EXPECT_EQ(parsed.kind, CacheKind::Probe);
    // The first field is the start of the confirmed range and the second the offset of the probe;
    // they are equal here because only one offset fits.
    EXPECT_EQ(name.substr(0, 10), "0000020000");
    EXPECT_EQ(name.substr(11, 10), "0000020000");

    blocks.MarkConfirmed(50000, 59999);
    bool sawFirst = false, sawSecond = false;
    // The choice is random, so the test checks bounds and that both ranges turn up within 200
    // draws. In the second range the last possible offset is 59999 - 1023 = 58976.
    for (int i = 0; i < 200; ++i) {
        const int32_t offset = blocks.ChooseProbeRange(temp);
        ASSERT_TRUE(ParseCacheName(FileNamePart(temp), parsed));
        EXPECT_EQ(parsed.offset, offset);
        if (parsed.start == 20000) {
            sawFirst = true;
            EXPECT_EQ(offset, 20000);
        } else {
            sawSecond = true;
            EXPECT_EQ(parsed.start, 50000);
            EXPECT_GE(offset, 50000);
            EXPECT_LE(offset + 1023, 59999);
        }
    }
    EXPECT_TRUE(sawFirst && sawSecond) << "the later range replaces the first one at times";
}

TEST_F(BlockRanges, ProbeCounterMakesNamesUniqueAndWrapsAfter100000) {
    TDownload* d = AddDownload("file.bin", 100000);
    // With a single possible probe, start and offset are the same in each name and the counter
    // alone tells the names apart.
    d->GetBlocks().MarkConfirmed(0, 1023);
    std::string temp;
    CacheName parsed;
    d->GetBlocks().ChooseProbeRange(temp);
    ASSERT_TRUE(ParseCacheName(FileNamePart(temp), parsed));
    // The first counter is read, not assumed to be 0, so the test holds wherever the counter
    // stands.
    int32_t previous = parsed.counter;
    bool wrapped = false;
    // In the worst case the first counter is 0: it then takes 100000 calls to reach 100000 and one
    // more to wrap, which fits in this loop.
    for (int i = 0; i <= 100001 && !wrapped; ++i) {
        d->GetBlocks().ChooseProbeRange(temp);
        ASSERT_TRUE(ParseCacheName(FileNamePart(temp), parsed));
        if (parsed.counter == 0) {
            EXPECT_EQ(previous, 100000);
            wrapped = true;
        } else {
            ASSERT_EQ(parsed.counter, previous + 1);
        }
        previous = parsed.counter;
    }
    EXPECT_TRUE(wrapped);
}

} // namespace
