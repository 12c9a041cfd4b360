// The data file records of the download list, downloads and their sources: round trip,
// the fields that older formats lack, and what a load rebuilds or drops.
#include "DownloadFixture.h"
#include "RecordRoundTrip.h"

#include "downloads/AddressCode.h"
#include "downloads/CacheFileName.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Saves a download list, loads the result into a second, empty list and compares the two, so that
// writer and reader are tested together; the last test writes an older record by hand and tests
// the reader alone. Files in the fixture's cache directory take part too, because a load counts
// the pieces, builds the ranges from them and can shorten them on disk. They therefore have to be
// in place before Load is called. The loaded children are then reached by position or through
// their sibling pointers and cast down from TData.
const TDownload* DownloadAt(const TDownloadLst& list, int index) {
    const TData* c = list.FirstChild;
    for (int i = 0; c && i < index; ++i)
        c = c->Next;
    return static_cast<const TDownload*>(c);
}

class Records : public DownloadTest {};

TEST_F(Records, ListDownloadsAndSourcesRoundTrip) {
    TDownloadLst& list = branches.downloads;
    list.SortMode = 103;
    TDownload* d = AddDownload("My_Song - Live (2003).mp3", 5000000, 42);
    d->StartTime = T0 - 2.5;
    d->LibraryIndex = 17;
    d->Directory = "/home/u/Music/";
    d->Hash = std::string(32, 'Q');
    TDownload_Node* n = AddSource(*d, "010.000.000.001", QualityTrusted);
    n->Port = 6350;
    n->FileIndex = 99;
    // Together with the score of 1 below this shows that the halving rounds down: 9 loads as 4 and
    // 1 loads as 0.
    n->AttemptScore = 9;
    n->Announced = true;
    n->NodeFileName = "my song.mp3";
    AddSource(*d, "010.000.000.002", QualityBad)->AttemptScore = 1;
    AddDownload("second.bin", 2000, 7);
    // An Id of -1 stands for a download without a number. It comes back as -1 and does not disturb
    // LastId, which becomes the highest of 42, 7 and -1.
    AddDownload("no id yet.bin", 3000, -1);

    const Saved saved = Save(list);
    // The clock moves between save and load so that a time taken at load (LastSourceSearch, T0 +
    // 1) can be told from one that still reads T0, such as RetryAfter.
    SetNow(T0 + 1);
    TDownloadLst loaded;
    Load(loaded, saved);

    EXPECT_EQ(loaded.SortMode, 103);
    EXPECT_EQ(loaded.LastId, 42);
    // This has to stop the test on failure, because DownloadAt returns null past the end of the
    // list and the lines below dereference its result.
    ASSERT_EQ(loaded.ChildCount, 3);
    const TDownload& e = *DownloadAt(loaded, 0);
    EXPECT_EQ(e.FileName, d->FileName);
    EXPECT_EQ(e.ShortName, "My Song Live 2003");
    EXPECT_EQ(e.FileSize, 5000000);
    EXPECT_EQ(e.StartTime, T0 - 2.5);
    EXPECT_EQ(e.Id, 42);
    EXPECT_EQ(e.LibraryIndex, 17);
    EXPECT_EQ(e.Directory, "/home/u/Music/");
    EXPECT_EQ(e.Hash, d->Hash);
    EXPECT_EQ(e.State, DownloadActive);
    EXPECT_EQ(e.LastSourceSearch, T0 + 1);
    ASSERT_EQ(e.ChildCount, 2);
    const auto& m = *static_cast<const TDownload_Node*>(e.FirstChild);
    EXPECT_EQ(m.Address, "010.000.000.001");
    EXPECT_EQ(m.Port, 6350);
    EXPECT_EQ(m.FileIndex, 99);
    EXPECT_EQ(m.Quality, QualityTrusted);
    EXPECT_EQ(m.AttemptScore, 4) << "halved at load";
    EXPECT_TRUE(m.Announced);
    EXPECT_EQ(m.NodeFileName, "my song.mp3");
    EXPECT_EQ(m.ConnectionKind, ConnectionIdle);
    EXPECT_EQ(m.RetryAfter, T0);
    EXPECT_EQ(static_cast<const TDownload_Node*>(e.LastChild)->AttemptScore, 0);
    EXPECT_EQ(DownloadAt(loaded, 1)->FileName, "second.bin");
    EXPECT_EQ(DownloadAt(loaded, 2)->Id, -1);
}

TEST_F(Records, CancelledAndCompletedDownloadsAreDroppedButTheirNumbersCount) {
    TDownloadLst& list = branches.downloads;
    AddDownload("active.bin", 1000, 3);
    // The highest number belongs to a download that the load drops. LastId must still become 900;
    // taken from the three that remain it would be 6, and later downloads would run into numbers
    // already used.
    AddDownload("cancelling.bin", 1000, 900)->State = DownloadCancelling;
    // Finishing is not kept across a load: the download returns as active, the state from which
    // CheckComplete can start the assembly again.
    AddDownload("finishing.bin", 1000, 4)->State = DownloadFinishing;
    TDownload* completed = AddDownload("completed.bin", 1000, 5);
    completed->State = DownloadCompleted;
    AddSource(*completed, "010.000.000.001"); // its sources are read past, not misread
    AddDownload("also active.bin", 1000, 6);

    TDownloadLst loaded;
    Load(loaded, Save(list));
    ASSERT_EQ(loaded.ChildCount, 3);
    EXPECT_EQ(DownloadAt(loaded, 0)->FileName, "active.bin");
    EXPECT_EQ(DownloadAt(loaded, 1)->FileName, "finishing.bin") << "a crash while assembling";
    EXPECT_EQ(DownloadAt(loaded, 1)->State, DownloadActive);
    EXPECT_EQ(DownloadAt(loaded, 2)->FileName, "also active.bin");
    EXPECT_EQ(loaded.LastId, 900);
}

TEST_F(Records, LoadCountsTheCachedPiecesAndBuildsTheRanges) {
    Random::Seed(2);
    const std::string code = EncodeAddress("010.000.000.001");
    // Two files belong to download 42 and are pieces, so its count is 30000 + 25000 = 55000. The
    // number in front of the name decides the owner and the extension decides whether the file
    // counts.
    WriteCacheFile("000042-0000000000.VCF", 30000);
    WriteCacheFile("000042-0000100000-" + code + ".VCV", 25000);
    WriteCacheFile("000042-0000200000-" + code + ".GET", 40000); // not a piece
    WriteCacheFile("000043-0000000000.VCF", 50000);              // another download

    // The saved count of 123 disagrees with the files on purpose: the load replaces it with the
    // sum of the piece sizes.
    AddDownload("file.bin", 1000000, 42)->Downloaded = 123;
    AddDownload("other.bin", 1000000, 43);
    TDownloadLst loaded;
    Load(loaded, Save(branches.downloads));
    auto* e = static_cast<TDownload*>(loaded.FirstChild);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Downloaded, 55000);
    ASSERT_NE(e->Next, nullptr);
    EXPECT_EQ(static_cast<TDownload*>(e->Next)->Downloaded, 50000) << "each its own pieces";
    ASSERT_NE(e->Blocks, nullptr) << "built at load";
    // The ranges are compared in the order the list holds them, which is not by offset. State 3
    // comes from the VCF file, 2 from the VCV file and 0 marks missing bytes. Ends are inclusive:
    // the piece at 100000 with 25000 bytes ends at 124999.
    EXPECT_EQ(RangesOf(*e->Blocks),
              (std::vector<Range>{
                  {30000, 99999, 0}, {0, 29999, 3}, {125000, 999999, 0}, {100000, 124999, 2}}));
}

// The pieces of a join of 30000 + 20000 bytes at start 10000 as a crash at each moment leaves
// them: the copy partly written or written as zeros (a power cut before the sync), whole (after
// the sync, before the removal), or finished. Each loads as the same non-overlapping ranges,
// with every byte as it was fetched.
TEST_F(Records, AJoinCutOffAtAnyMomentLoadsEveryByteOnce) {
    const std::string first = "000042-0000010000.VCF";
    const std::string second = "000042-0000040000.VCF";
    // The byte depends on its offset in the whole download and repeats after 251 bytes, so data
    // that ends up at a wrong place, or zeros in place of data, do not compare equal.
    const auto byteAt = [](int64_t offset) { return char(offset * 7 % 251); };
    const auto write = [&](const std::string& name, int64_t start, int64_t good, int64_t zeros) {
        std::ofstream out(branches.CachePath(name), std::ios::binary);
        for (int64_t i = 0; i < good; ++i)
            out.put(byteAt(start + i));
        for (int64_t i = 0; i < zeros; ++i)
            out.put('\0');
    };
    // The size is compared first. That catches a file that was left too long and keeps the index
    // below within the bytes read.
    const auto holds = [&](const std::string& name, int64_t start, int64_t size) {
        std::ifstream in(branches.CachePath(name), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (int64_t(bytes.size()) != size) return false;
        for (int64_t i = 0; i < size; ++i)
            if (bytes[size_t(i)] != byteAt(start + i)) return false;
        return true;
    };
    // The first two numbers describe what follows the 30000 original bytes in the first file:
    // copied bytes that are right, then zeros. In the first case the file is 37000 bytes long and
    // overlaps the second piece by 7000.
    const struct {
        const char* moment;
        int64_t copied, zeros;
        bool secondThere;
    } cases[] = {
        {"part of the copy written", 7000, 0, true},
        {"the copy's length without its bytes", 0, 20000, true},
        {"part of the copy, then zeros", 5000, 15000, true},
        {"synced, the second piece still there", 20000, 0, true},
        {"finished", 20000, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        // Files of the case before must go, or the second piece would still be there in the
        // finished case, which expects it to be absent.
        for (const DirectoryEntry& e : ListDirectory(branches.root.CacheDir))
            DeleteFile(branches.CachePath(e.name));
        write(first, 10000, 30000 + c.copied, c.zeros);
        if (c.secondThere) write(second, 40000, 20000, 0);
        // Deleting a child also takes it out of the list, which is what ends this loop. Each case
        // then saves exactly one download with number 42.
        while (branches.downloads.FirstChild)
            delete branches.downloads.FirstChild;
        AddDownload("file.bin", 100000, 42);
        TDownloadLst loaded;
        Load(loaded, Save(branches.downloads));
        auto* e = static_cast<TDownload*>(loaded.FirstChild);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Downloaded, 50000);
        // Sorted by start here, since this test is about which ranges exist and not about their
        // order in the list.
        std::vector<Range> ranges = RangesOf(*e->Blocks);
        std::sort(ranges.begin(), ranges.end());
        const std::vector<Range> joined{{0, 9999, 0}, {10000, 59999, 3}, {60000, 99999, 0}};
        const std::vector<Range> apart{
            {0, 9999, 0}, {10000, 39999, 3}, {40000, 59999, 3}, {60000, 99999, 0}};
        // While the second piece exists the first counts only up to 39999, even when the copy is
        // whole; once it is gone, one range covers 10000 to 59999. Both ways give 50000 bytes.
        EXPECT_EQ(ranges, c.secondThere ? apart : joined);
        if (c.secondThere) {
            // The exact sizes show that the load has cut the first file back to 30000 bytes on
            // disk and has left the second piece as it was.
            EXPECT_TRUE(holds(first, 10000, 30000));
            EXPECT_TRUE(holds(second, 40000, 20000));
        } else {
            EXPECT_TRUE(holds(first, 10000, 50000));
        }
    }
}

TEST_F(Records, FormatFourHasNoHashAndSourcesTakeTheDownloadsName) {
    // A record as format 4 wrote it: no Hash, and sources without their own file name.
    TextFile out;
    out.OpenWriteMemory();
    const std::string key = TBaseData::NewKey();
    // The values carry no field names, so the order of these writes is the format. Tag 5 opens the
    // list and again the download, tag 6 opens a source, and a 0 ends each level.
    TBaseData::WriteTag(out, 5);
    TBaseData::WriteInteger(out, 1); // SortMode
    TBaseData::WriteTag(out, 5);
    TBaseData::WriteString(out, "Old Song.mp3");
    TBaseData::WriteInteger(out, 4000); // FileSize
    TBaseData::WriteInteger(out, 8);    // LibraryIndex
    TBaseData::WriteDateTime(out, T0 - 3);
    TBaseData::WriteInteger(out, 12); // Id
    TBaseData::WriteCardinal(out, 0); // Reserved
    TBaseData::WriteByte(out, 0);     // State
    TBaseData::WriteString(out, "/old/");
    TBaseData::WriteTag(out, 6);
    TBaseData::WriteString(out, "010.000.000.009");
    TBaseData::WriteInteger(out, 6346);
    TBaseData::WriteInteger(out, 3);
    TBaseData::WriteByte(out, QualityTrusted);
    // The attempt score, which the load halves from 5 to 2 in this format as well.
    TBaseData::WriteInteger(out, 5);
    TBaseData::WriteBoolean(out, false);
    TBaseData::WriteTag(out, 0); // end of the sources
    TBaseData::WriteTag(out, 0); // end of the downloads
    TBaseData::WriteInteger(out, EndMark);
    out.Close();

    // The reader takes the version from the root, so it has to be set before Load; otherwise it
    // would look for fields that this record does not have.
    branches.root.DataFileVersion = 4;
    TDownloadLst loaded;
    Load(loaded, Saved{key, out.TakeMemory()});
    ASSERT_EQ(loaded.ChildCount, 1);
    const TDownload& d = *DownloadAt(loaded, 0);
    EXPECT_EQ(d.FileName, "Old Song.mp3");
    EXPECT_EQ(d.Directory, "/old/");
    EXPECT_EQ(d.Hash, "");
    ASSERT_EQ(d.ChildCount, 1);
    const auto& node = *static_cast<const TDownload_Node*>(d.FirstChild);
    EXPECT_EQ(node.Address, "010.000.000.009");
    EXPECT_EQ(node.NodeFileName, "Old Song.mp3");
    EXPECT_EQ(node.AttemptScore, 2);
}

} // namespace
