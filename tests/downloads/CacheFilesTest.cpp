// Cache-file names and the address code inside them, the range list rebuilt from the files
// of the cache directory, and the merge of an ended block fetch.
#include "DownloadFixture.h"

#include "downloads/AddressCode.h"
#include "downloads/BlockChoice.h"
#include "downloads/CacheFileName.h"
#include "downloads/MergeFetchedBlock.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <set>

namespace {

bool IsCodeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

TEST(AddressCode, DecodesWhatItEncodesInTwentyLettersAndDigits) {
    // A fixed seed makes the drawn addresses and the scrambling the same on each run.
    Random::Seed(3);
    std::vector<std::string> addresses = {"000.000.000.000", "255.255.255.255", "127.000.000.002",
                                          "010.000.000.001"};
    for (int i = 0; i < 2000; ++i) {
        TAddressRecord record;
        for (int octet = 1; octet <= 4; ++octet)
            record.SetOctet(octet, uint8_t(Random::Below(256)));
        // The padded form has three digits for each octet, 15 characters in all, and is what
        // decoding has to give back exactly.
        addresses.push_back(FormatAddressPadded(record));
    }
    // Collects the characters seen over 2004 codes of 20, about 40000 in total, enough for each of
    // the 36 to appear.
    std::set<char> used;
    for (const std::string& address : addresses) {
        const std::string code = EncodeAddress(address);
        ASSERT_EQ(code.size(), 20u) << address;
        for (char c : code) {
            ASSERT_TRUE(IsCodeCharacter(c)) << address << " -> " << code;
            used.insert(c);
        }
        ASSERT_EQ(DecodeAddress(code), address) << code;
    }
    EXPECT_EQ(used.size(), 36u) << "every letter and digit turns up";
}

TEST(AddressCode, ScramblesDifferentlyEachTime) {
    Random::Seed(4);
    std::set<std::string> codes;
    for (int i = 0; i < 20; ++i)
        codes.insert(EncodeAddress("010.000.000.001"));
    // Chance may give the same code twice, so a few repeats among the 20 are allowed.
    EXPECT_GT(codes.size(), 15u);
    // Decoding starts after all the codes were made, when the generator has long moved on:
    // whatever undoes the scrambling has to travel in the code itself.
    for (const std::string& code : codes)
        EXPECT_EQ(DecodeAddress(code), "010.000.000.001");
}

TEST(AddressCode, ShortTextsArePaddedAndComeBackWithoutTheDots) {
    Random::Seed(5);
    // These have 7, 8 and 14 characters, fewer than the 15 of a padded address. What is added to
    // fill them up is dropped on decoding, while the dots of the text itself stay.
    for (const char* text : {"1.2.3.4", "10.0.0.1", "255.255.255.25"})
        EXPECT_EQ(DecodeAddress(EncodeAddress(text)), text);
    // Lower case reads as upper case.
    std::string code = EncodeAddress("001.002.003.004");
    for (char& c : code)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    EXPECT_EQ(DecodeAddress(code), "001.002.003.004");
}

TEST(AddressCode, RejectsWhatIsNoCode) {
    Random::Seed(6);
    const std::string good = EncodeAddress("001.002.003.004");
    std::string withDash = good;
    withDash[4] = '-';
    // An empty text, one character too few, one too many and a dash inside. The empty result is
    // the sign of refusal, so callers can tell it from an address.
    for (const std::string& bad : {std::string(), good.substr(0, 19), good + "A", withDash})
        EXPECT_EQ(DecodeAddress(bad), "") << bad;
    // A character that only fillers use cannot stand where the text is: of the 36 codes made
    // of one character repeated, the three of the filler characters are refused.
    int refused = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        refused += DecodeAddress(std::string(20, c)).empty();
    for (char c = '0'; c <= '9'; ++c)
        refused += DecodeAddress(std::string(20, c)).empty();
    EXPECT_EQ(refused, 3);
}

TEST(CacheNames, FieldsStandAtTheirFixedPositions) {
    Random::Seed(7);
    const std::string address = "010.000.000.001";
    const std::string transfer = TransferName("000042", 1048576, address);
    // Six digits of prefix, a dash, ten of start, a dash, the code of 20 and an extension of 4
    // make 42.
    ASSERT_EQ(transfer.size(), 42u);
    EXPECT_EQ(transfer.substr(0, 6), "000042");
    EXPECT_EQ(transfer[6], '-');
    EXPECT_EQ(transfer.substr(7, 10), "0001048576");
    EXPECT_EQ(transfer[17], '-');
    EXPECT_EQ(DecodeAddress(transfer.substr(18, 20)), address);
    EXPECT_EQ(transfer.substr(38), ".GET");

    // Only the extension changes. The code is carried over as it stands, since encoding the
    // address anew would scramble it differently and the names would no longer match.
    const std::string unconfirmed = UnconfirmedNameOf(transfer);
    EXPECT_EQ(unconfirmed, transfer.substr(0, 38) + ".VCV");
    // A confirmed piece no longer names its supplier, so the transfer name and the unconfirmed
    // name lead to the same confirmed name.
    EXPECT_EQ(ConfirmedNameOf(transfer), "000042-0001048576.VCF");
    EXPECT_EQ(ConfirmedNameOf(unconfirmed), "000042-0001048576.VCF");
    EXPECT_EQ(ConfirmedName("000042", 1048576), "000042-0001048576.VCF");

    const std::string sample = VerificationName(unconfirmed, 777);
    // The 38 characters in front of the extension, a dash, ten digits of offset and the extension
    // of 4 make 53.
    ASSERT_EQ(sample.size(), 53u);
    EXPECT_EQ(sample.substr(0, 38), unconfirmed.substr(0, 38));
    EXPECT_EQ(sample[38], '-');
    EXPECT_EQ(sample.substr(39, 10), "0000000777");
    EXPECT_EQ(sample.substr(49), ".VTV");

    // The counter is not padded, unlike the two offsets, so the length of a probe name varies.
    const std::string probe = ProbeName(5000, 6000, 12);
    EXPECT_EQ(probe, "0000005000-0000006000-12.VTH");
}

TEST(CacheNames, ParseReadsEveryKindBack) {
    Random::Seed(8);
    const std::string transfer = TransferName("000042", 2000000000, "001.002.003.004");
    const std::string unconfirmed = UnconfirmedNameOf(transfer);
    const struct {
        std::string name;
        CacheKind kind;
        // A value of -1 marks a field that this kind of name does not carry. The start of
        // 2000000000 uses all ten digits and still fits the largest int32_t, 2147483647.
        int32_t start, offset, counter;
    } cases[] = {
        {transfer, CacheKind::Transfer, 2000000000, -1, -1},
        {unconfirmed, CacheKind::Unconfirmed, 2000000000, -1, -1},
        {"000042-0000000000.VCF", CacheKind::Confirmed, 0, -1, -1},
        {VerificationName(unconfirmed, 1023), CacheKind::Verification, 2000000000, 1023, -1},
        {"0000005000-0000006000-100000.VTH", CacheKind::Probe, 5000, 6000, 100000},
    };
    for (const auto& c : cases) {
        // Created anew for each name, so that a field left over from the case before cannot pass
        // for a parsed one.
        CacheName parsed;
        ASSERT_TRUE(ParseCacheName(c.name, parsed)) << c.name;
        EXPECT_EQ(parsed.kind, c.kind) << c.name;
        EXPECT_EQ(parsed.start, c.start) << c.name;
        EXPECT_EQ(parsed.offset, c.offset) << c.name;
        EXPECT_EQ(parsed.counter, c.counter) << c.name;
        // A probe name has neither a prefix nor an address code.
        if (c.kind == CacheKind::Probe) continue;
        EXPECT_EQ(parsed.prefix, "000042") << c.name;
        if (c.kind != CacheKind::Confirmed) {
            EXPECT_EQ(DecodeAddress(parsed.addressCode), "001.002.003.004") << c.name;
        }
    }
}

TEST(CacheNames, JunkIsNoCacheFile) {
    Random::Seed(9);
    const std::string code = EncodeAddress("001.002.003.004");
    const std::string junk[] = {
        "",
        ".VCF",
        "000042-0000000000.VCX",
        "000042-0000000000.VCF.bak",
        "00042-0000000000.VCF",        // prefix too short
        "00004a-0000000000.VCF",       // prefix not a number
        "000042_0000000000.VCF",       // no dash
        "000042-00000x0000.VCF",       // start not a number
        "000042-9999999999.VCF",       // start beyond 32 bits
        "000042-0000000000-" + code,   // no extension
        "000042-0000000000-SHORT.VCV", // no address code
        "000042-0000000000-" + code + "x.VCV",
        "000042-0000000000.GET", // a transfer names its supplier
        "000042-0000000000-" + code + "-12.VTV",
        "0000005000-0000006000-.VTH", // no counter
        "0000005000-000000600-1.VTH",
        "notes.txt",
    };
    for (const std::string& name : junk) {
        CacheName parsed;
        EXPECT_FALSE(ParseCacheName(name, parsed)) << name;
    }
}

class CacheDirectoryTest : public DownloadTest {};

TEST_F(CacheDirectoryTest, BuildBlocksTakesConfirmedThenUnconfirmedPiecesAndIgnoresJunk) {
    // One code serves several files; the pieces are told apart by their starts.
    const std::string code = EncodeAddress("001.002.003.004");
    // The name gives the start of a piece and the size of the file its length, so this one covers
    // 0..999.
    WriteCacheFile("000007-0000000000.VCF", 1000);
    WriteCacheFile("000007-0000000500-" + code + ".VCV", 100); // over the confirmed piece
    WriteCacheFile("000007-0000005000-" + code + ".VCV", 2000);
    WriteCacheFile("000007-0000009500.VCF", 1000); // reaches past the end of the file
    WriteCacheFile("000007-0000003000.VCF", 0);    // empty
    WriteCacheFile("000007-0000010000.VCF", 50);   // starts past the end
    WriteCacheFile("000007-0000006000-" + code + ".GET", 700);
    WriteCacheFile("000008-0000001000.VCF", 500); // another download
    WriteCacheFile("000007-00000x0000.VCF", 500);
    WriteCacheFile("000007-0000002000.VCF.bak", 500);
    WriteCacheFile("000007-0000002000-SHORT.VCV", 500);
    WriteCacheFile("0000000000-0000000000-1.VTH", 1024);
    // A directory with the name of a confirmed piece, which must not be taken for one.
    ASSERT_TRUE(CreateDirectories(branches.CachePath("000007-0000004000.VCF")));

    // The number 7 becomes the prefix 000007. Confirmed pieces are inserted first, with
    // 9500..10499 clipped to 9999; then 500..599 splits 0..999 and 5000..6999 splits the missing
    // 1000..9499, which explains the order of the ranges below.
    TDownload* d = AddDownload("file.bin", 10000, 7);
    EXPECT_EQ(RangesOf(d->GetBlocks()), (std::vector<Range>{{1000, 4999, 0},
                                                            {0, 499, 3},
                                                            {9500, 9999, 3},
                                                            {600, 999, 3},
                                                            {500, 599, 2},
                                                            {7000, 9499, 0},
                                                            {5000, 6999, 2}}));
    std::vector<std::string> names;
    // The listing goes by name and extension only, so the empty piece and the one at 10000 are
    // still in it; they are dropped when the ranges are built.
    for (const CachedPiece& piece : CachedPieces("000007"))
        names.push_back(piece.name);
    EXPECT_EQ(names.size(), 6u) << "four pieces, the empty one and the one past the end";
}

TEST_F(CacheDirectoryTest, NoCacheDirectoryMeansAllMissing) {
    branches.root.CacheDir.clear();
    TDownload* d = AddDownload("file.bin", 1000, 7);
    EXPECT_EQ(RangesOf(d->GetBlocks()), (std::vector<Range>{{0, 999, 0}}));
}

class MergeFetch : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // Records the piece instead of queueing it, so a test can see what would be sent for
        // verification.
        DownloadHook.enqueuePiece = [this](const std::string& piece) { queued.push_back(piece); };
        download = AddDownload("file.bin", 5000000, 3);
        source = AddSource(*download, "010.000.000.001");
        // An odd score, so that halving shows its rounding: 9 becomes 4.
        source->AttemptScore = 9;
    }

    // A fetch of start .. start + length - 1 that delivered size bytes into its file and
    // counted them live as the driver does.
    EndedBlockFetch Fetch(int32_t start, int32_t length, int64_t size) {
        // Builds the state in which a fetch ends. The size may be smaller than the length, which
        // stands for a transfer that broke off.
        EndedBlockFetch fetch;
        fetch.source = source;
        fetch.rangeStart = start;
        fetch.rangeEnd = start + length - 1;
        fetch.bytesWritten = int32_t(size);
        // Set from the argument and not read from the disk, so it keeps its value when a test
        // deletes the file before the merge.
        fetch.tempSize = size;
        const std::string name = TransferName(download->CachePrefix(), start, source->Address);
        fetch.tempFile = branches.CachePath(name);
        // The range has to be marked as being fetched first, as it is while a transfer runs; the
        // merge then replaces that mark.
        download->GetBlocks().MarkFetching(fetch.rangeStart, fetch.rangeEnd);
        WriteCacheFile(name, size);
        // The bytes are already counted here, so a merge that succeeds must not add them again and
        // one that fails has to take them back.
        download->Downloaded += int32_t(size);
        return fetch;
    }

    std::vector<std::string> queued;
    TDownload* download = nullptr;
    TDownload_Node* source = nullptr;
};

TEST_F(MergeFetch, FirstDataIsConfirmedAndMakesItsSourceTrusted) {
    const EndedBlockFetch fetch = Fetch(0, 1048576, 1048576);
    MergeFetchedBlock(fetch);
    EXPECT_FALSE(FileExists(fetch.tempFile));
    EXPECT_EQ(FileSizeOf(branches.CachePath("000003-0000000000.VCF")), 1048576);
    EXPECT_EQ(RangesOf(download->GetBlocks()),
              (std::vector<Range>{{1048576, 4999999, 0}, {0, 1048575, 3}}));
    EXPECT_EQ(source->Quality, QualityTrusted);
    EXPECT_EQ(source->AttemptScore, 4);
    EXPECT_EQ(download->Downloaded, 1048576);
    EXPECT_TRUE(queued.empty());
}

TEST_F(MergeFetch, OnceConfirmedDataExistsAPieceWaitsForVerification) {
    // Changes the list only, without a file on the disk; the list alone decides that the next
    // piece has to wait.
    download->GetBlocks().MarkConfirmed(0, 1048575);
    const EndedBlockFetch fetch = Fetch(1048576, 1048576, 1048576);
    MergeFetchedBlock(fetch);
    // Derived from the name of the fetched file, because encoding the address again would give
    // another code.
    const std::string piece = UnconfirmedNameOf(FileNamePart(fetch.tempFile));
    EXPECT_EQ(FileSizeOf(branches.CachePath(piece)), 1048576);
    ASSERT_EQ(queued, std::vector<std::string>{branches.CachePath(piece)});
    // The newest range stands last in the list, here with state 2, unconfirmed.
    EXPECT_EQ(RangesOf(download->GetBlocks()).back(), Range(1048576, 2097151, 2));
    // The source earns no trust from data that has yet to be verified.
    EXPECT_EQ(source->Quality, QualityUntested);
    EXPECT_EQ(download->Downloaded, 1048576);
}

TEST_F(MergeFetch, AShortTransferKeepsWhatArrivedAndTheRestIsMissingAgain) {
    // Of the block 1048576..2097151 only 30000 bytes arrived, so the kept part ends at 1048576 +
    // 30000 - 1 = 1078575 and the missing rest starts at 1078576.
    const EndedBlockFetch fetch = Fetch(1048576, 1048576, 30000);
    MergeFetchedBlock(fetch);
    EXPECT_EQ(FileSizeOf(branches.CachePath("000003-0001048576.VCF")), 30000);
    EXPECT_EQ(
        RangesOf(download->GetBlocks()),
        (std::vector<Range>{
            {0, 1048575, 0}, {2097152, 4999999, 0}, {1078576, 2097151, 0}, {1048576, 1078575, 3}}));
    // The next fetch resumes right behind the kept bytes, ahead of the other missing range at
    // 2097152.
    EXPECT_EQ(NextMissingStart(*download, 1048577), 1078576);
    EXPECT_EQ(download->Downloaded, 30000);
}

TEST_F(MergeFetch, AVanishedFileLeavesTheRangeMissingAndUndoesTheLiveCount) {
    const EndedBlockFetch fetch = Fetch(0, 1048576, 20000);
    // Deleted after Fetch has counted its 20000 bytes, so the merge finds no file and has to bring
    // the count back to 0.
    ASSERT_TRUE(DeleteFile(fetch.tempFile));
    MergeFetchedBlock(fetch);
    EXPECT_EQ(RangesOf(download->GetBlocks()),
              (std::vector<Range>{{1048576, 4999999, 0}, {0, 1048575, 0}}));
    EXPECT_EQ(download->Downloaded, 0);
    // A merge that yields nothing leaves the score and the quality of the source as they were.
    EXPECT_EQ(source->AttemptScore, 9);
    EXPECT_EQ(source->Quality, QualityUntested);
}

TEST_F(MergeFetch, AFailedRenameMarksNothingPresent) {
    // Builds the list before the file below exists; otherwise that file could be read as a
    // confirmed piece 0..9 and HasConfirmed would be true for the wrong reason.
    download->GetBlocks();
    WriteCacheFile("000003-0000000000.VCF", 10); // the target name is taken
    const EndedBlockFetch fetch = Fetch(0, 1048576, 1048576);
    MergeFetchedBlock(fetch);
    EXPECT_TRUE(FileExists(fetch.tempFile)) << "left for the clean-up at the next start";
    // The file that holds the name is neither replaced nor extended.
    EXPECT_EQ(FileSizeOf(branches.CachePath("000003-0000000000.VCF")), 10);
    EXPECT_FALSE(download->GetBlocks().HasConfirmed());
    EXPECT_EQ(download->Downloaded, 0);
}

} // namespace
