// The verification queue: pieces taken as they are, accepted and rejected, the order of the
// visits, the verification fetch and the two comparisons of 1024-byte samples.
#include "OpenFetchRecorder.h"
#include "downloads/DownloadFixture.h"

#include "core/Globals.h"
#include "downloads/AddressCode.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CacheFileName.h"
#include "downloads/PieceSamples.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/Node.h"
#include "gnutella/NodeLst.h"
#include "gnutella/SpeedStatistics.h"
#include "gnutella/SpoofNodes.h"
#include "gnutella/ValidateIPLst.h"
#include "platform/Files.h"
#include "web/RemoteSetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// The three peers of the tests. The fixture enters a node for each, so their bad block counts can
// be looked up.
const std::string Supplier = PadAddress("10.0.0.2");
const std::string Verifier = PadAddress("10.0.0.3");
const std::string Other = PadAddress("10.0.0.4");

// The byte at an offset of the shared file; a liar's copy differs everywhere.
char Byte(int64_t offset, bool lying = false) {
    // The honest value is 0 to 250 and the lying one is 1 higher, so the two never meet, not even
    // after the conversion to char. Offset 36 gives 252 % 251 = 1, and 2 from a liar.
    return char(offset * 7 % 251 + (lying ? 1 : 0));
}

// Fixture around one verification queue. It points the program's globals at lists of its own and
// saves the application state, which the destructor puts back because the globals outlive each
// test.
class Verify : public DownloadTest {
protected:
    Verify() {
        Branches.nodes = &nodes;
        Branches.blockedNodes = &blocked;
        Branches.validateIPs = &verdicts;
        Branches.remoteSettings = &settings;
        SpoofNodes.LoadSpoofRanges();
        for (const std::string& address : {Supplier, Verifier, Other}) {
            // BadBlocks dereferences the node it looks up, so each peer needs its entry before a
            // test asks for its count.
            auto* node = new TNode;
            node->Address = ParseAddress(address, 6346);
            nodes.AddChild(node);
        }
        saved = ApplicationState;
        ApplicationState = ApplicationStates::Running;
        // Assigning a fresh recorder empties the request list and sets the answer back to true.
        RecordedFetches = {};
    }
    // Verification fetches are held back at low speed, so each test starts with a fast meter; a
    // test that wants the slow case calls Idle.
    void SetUp() override {
        DownloadTest::SetUp();
        Fast();
    }
    ~Verify() override {
        ApplicationState = saved;
        RecordedFetches = {};
        SpoofNodes.LoadSpoofRanges();
    }

    // A time after every earlier one, the program-wide meter's included (it started with the
    // system clock).
    static double Later() {
        // The static value lasts for the whole test program, so time also moves forward from one
        // test to the next. With last at 5, Now() at 8 and the system clock at 7, the result is 9.
        static double last = 0;
        last = std::max({last, Now(), Clock::SystemNow()}) + 1;
        return last;
    }
    // The program receives about 100 KB/s, well above the floor of verification.
    static void Fast() {
        // The clock first moves past every earlier reading, then the bytes are added, then six
        // seconds pass, so the bytes are recent but not of this very instant when the speed is
        // read.
        SetNow(Later());
        DownloadMeter.Add(1e6);
        SetNow(Now() + 6 * Clock::OneSecond);
    }
    // It has received nothing for a long time.
    static void Idle() { SetNow(Later()); }

    // Bytes start .. start + size - 1 of the file, under the given name in the cache.
    void WriteBytes(const std::string& name, int64_t start, int64_t size, bool lying = false) {
        // The content depends on the offset in the shared file, not in the piece, so two files
        // that cover the same range hold equal bytes there. A piece from 30000 begins with 210000
        // % 251 = 164. The stream closes on return, so the caller finds the full size on disk.
        std::ofstream out(branches.CachePath(name), std::ios::binary);
        for (int64_t i = 0; i < size; ++i)
            out.put(Byte(start + i, lying));
    }
    // An unconfirmed piece of download 1 from the supplier; its file name.
    std::string Piece(int32_t start, int64_t size, const std::string& from = Supplier) {
        // Download number, start offset and supplier are all carried by the file name. The piece
        // is written to the cache but not queued; a test fills PendingPieces itself or lets
        // QueueCachedPieces find the file.
        const std::string name = UnconfirmedNameOf(TransferName("000001", start, from));
        WriteBytes(name, start, size);
        return name;
    }
    bool Exists(const std::string& name) const { return FileExists(branches.CachePath(name)); }
    int BadBlocks(const std::string& address) const {
        // The address must have a node, since the result of the lookup is dereferenced at once.
        return DPTNode.FindNode(address)->BadBlockCount;
    }
    // The ranges in offset order.
    static std::vector<Range> Ranges(TDownload& d) {
        // The block list need not be in offset order, so it is sorted before a test compares it as
        // a whole.
        std::vector<Range> ranges = RangesOf(d.GetBlocks());
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }

    TNodeLst nodes;
    tBlockedNodeLst blocked;
    tValidateIPLst verdicts;
    TRemoteSettingLst settings;
    tBlocksVerify verify;
    ApplicationStates saved;
};

// The cache holds five files: unconfirmed pieces at 0, 40000 and 60000 (the last one empty), a
// confirmed piece at 20000 and a plain transfer file at 70000. The piece at the start of the file
// is confirmed at once, and of the others just the one at 40000 enters the queue.
TEST_F(Verify, StartQueuesThePiecesAndTakesTheFirstOfAFileAsItIs) {
    TDownload* d = AddDownload("song.mp3", 100000);
    const std::string first = Piece(0, 5000);
    const std::string later = Piece(40000, 3000);
    const std::string empty = Piece(60000, 0);
    WriteCacheFile("000001-0000020000.VCF", 1000);
    WriteCacheFile(TransferName("000001", 70000, Supplier), 1000);
    d->GetBlocks();

    verify.QueueCachedPieces();
    EXPECT_EQ(verify.PendingPieces, std::vector<std::string>{later});
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists("000001-0000000000.VCF")) << "confirmed without a second source";
    EXPECT_TRUE(Exists(later));
    EXPECT_TRUE(Exists(empty)) << "an empty piece is not queued";
    // Ranges have inclusive ends: 3000 bytes from 40000 end at 42999. The third number is the
    // state: 0 for missing, 2 for unconfirmed, 3 for confirmed. The empty piece at 60000 and the
    // transfer file at 70000 leave their offsets missing.
    EXPECT_EQ(Ranges(*d), (std::vector<Range>{{0, 4999, 3},
                                              {5000, 19999, 0},
                                              {20000, 20999, 3},
                                              {21000, 39999, 0},
                                              {40000, 42999, 2},
                                              {43000, 99999, 0}}));

    // Neither a confirmed piece nor a name that does not parse may enter the queue, so the one
    // entry from before remains alone.
    verify.EnqueuePiece(branches.CachePath("000001-0000020000.VCF"));
    verify.EnqueuePiece("not a piece.VCV");
    EXPECT_EQ(verify.PendingPieces.size(), 1u) << "only unconfirmed pieces are queued";
}

TEST_F(Verify, AcceptConfirmsThePieceAndEveryEntryOfIt) {
    TDownload* d = AddDownload("song.mp3", 100000);
    const std::string piece = Piece(50000, 20000);
    const std::string other = Piece(80000, 2000);
    d->Downloaded = 22000;
    // The piece is listed twice, with another between, to show that accepting it removes both
    // entries and keeps the other.
    verify.PendingPieces = {piece, other, piece};

    verify.AcceptPiece(branches.CachePath(piece));
    EXPECT_EQ(verify.PendingPieces, std::vector<std::string>{other});
    EXPECT_FALSE(Exists(piece));
    EXPECT_EQ(FileSizeOf(branches.CachePath("000001-0000050000.VCF")), 20000);
    EXPECT_EQ(Ranges(*d), (std::vector<Range>{{0, 49999, 0},
                                              {50000, 69999, 3},
                                              {70000, 79999, 0},
                                              {80000, 81999, 2},
                                              {82000, 99999, 0}}));
    // The 20000 and 2000 bytes were counted when they arrived, so confirming a piece must not
    // count them again.
    EXPECT_EQ(d->Downloaded, 22000);
}

// The supplier to blame comes from the piece's file name. The second trusted source is there to
// show that nobody else loses quality or gets a bad block.
TEST_F(Verify, RejectDiscardsThePieceAndDemotesItsSupplier) {
    TDownload* d = AddDownload("song.mp3", 100000);
    WriteBytes("000001-0000000000.VCF", 0, 50000);
    const std::string piece = Piece(50000, 20000);
    d->Downloaded = 70000;
    TDownload_Node* supplier = AddSource(*d, Supplier, QualityTrusted);
    TDownload_Node* other = AddSource(*d, Other, QualityTrusted);
    verify.PendingPieces = {piece, piece};

    verify.RejectPiece(piece);
    EXPECT_FALSE(Exists(piece));
    // The emptied range goes back to state 0 but stays separate from the empty range behind it;
    // the two are not merged.
    EXPECT_EQ(Ranges(*d),
              (std::vector<Range>{{0, 49999, 3}, {50000, 69999, 0}, {70000, 99999, 0}}));
    // The rejected 20000 bytes are taken off again: 70000 - 20000 = 50000.
    EXPECT_EQ(d->Downloaded, 50000);
    EXPECT_EQ(supplier->Quality, QualityUntested);
    EXPECT_EQ(other->Quality, QualityTrusted);
    EXPECT_TRUE(verify.PendingPieces.empty());
    EXPECT_EQ(BadBlocks(Supplier), 1);
    EXPECT_EQ(BadBlocks(Other), 0);
}

TEST_F(Verify, ForgetDownloadDropsOnlyItsEntries) {
    // No files or download objects are needed here: entries are matched by the download number at
    // the start of their names.
    verify.PendingPieces = {"000001-0000000100-A.VCV", "000002-0000000100-A.VCV",
                            "000001-0000000200-A.VCV"};
    verify.ForgetDownload("000001");
    EXPECT_EQ(verify.PendingPieces, std::vector<std::string>{"000002-0000000100-A.VCV"});
}

// The recorder never delivers a sample, so no piece leaves the queue and five runs over three
// entries show the cursor wrapping from the first entry back to the last.
TEST_F(Verify, QueueIsVisitedFromTheLastEntryToTheFirstAndRoundAgain) {
    TDownload* d = AddDownload("song.mp3", 100000);
    AddSource(*d, Supplier, QualityTrusted);
    TDownload_Node* verifier = AddSource(*d, Verifier, QualityTrusted);
    const std::string a = Piece(10000, 5000), b = Piece(20000, 5000), c = Piece(30000, 5000);
    verify.PendingPieces = {a, b, c};

    std::vector<std::string> visited;
    for (int run = 0; run < 5; ++run) {
        verify.VerifyNext();
        // Stops the test if a run made no request, because the next step reads the last one.
        ASSERT_EQ(RecordedFetches.requests.size(), size_t(run + 1));
        // The sample's file name begins with the stem of the piece it belongs to, so cutting it
        // there and adding the suffix gives back the name of the visited piece.
        visited.push_back(std::string(FileNamePart(RecordedFetches.requests.back().targetFile))
                              .substr(0, SuppliedStemLength) +
                          ".VCV");
        // Starting a fetch marks the verifier as busy, and a busy source gets no further fetch.
        // Without this reset the second run would open nothing.
        verifier->ConnectionKind = ConnectionIdle; // the fetch has ended
    }
    EXPECT_EQ(visited, (std::vector<std::string>{c, b, a, c, b}));
}

// A piece is accepted without a check when its supplier is trusted and no other trusted source
// exists. A busy or resting one still counts as existing, so the piece then waits for it.
TEST_F(Verify, PieceOfTheOnlyTrustedSourceIsTakenAtItsWord) {
    const struct {
        const char* what;
        uint8_t supplier; // quality
        int otherTrusted; // 0 none, 1 busy, 2 resting
        uint8_t state;    // of the download
        bool accepted;
    } cases[] = {
        {"supplier is the only trusted source", QualityTrusted, 0, DownloadActive, true},
        {"a second trusted source is busy", QualityTrusted, 1, DownloadActive, false},
        {"a second trusted source rests", QualityTrusted, 2, DownloadActive, false},
        {"supplier untested", QualityUntested, 0, DownloadActive, false},
        {"download being assembled", QualityTrusted, 0, DownloadFinishing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDownload* d = AddDownload("song.mp3", 100000);
        d->State = c.state;
        AddSource(*d, Supplier, c.supplier);
        if (c.otherTrusted) {
            TDownload_Node* other = AddSource(*d, Other, QualityTrusted);
            if (c.otherTrusted == 1) other->ConnectionKind = ConnectionBlock;
            // A source rests until its retry time, here one minute ahead of the test clock.
            if (c.otherTrusted == 2) other->RetryAfter = Now() + Clock::OneMinute;
        }
        const std::string piece = Piece(10000, 5000);
        verify.PendingPieces = {piece};
        // The queue object is shared by all cases, so the cursor is put back to the single entry
        // that each case queues.
        verify.VerifyCursor = 0;
        verify.VerifyNext();
        // Accepting renames the piece, so its unconfirmed name disappears from the cache.
        EXPECT_EQ(!Exists(piece), c.accepted);
        EXPECT_EQ(verify.PendingPieces.empty(), c.accepted);
        // No case may open a fetch: either the piece is accepted without one, or there is no idle
        // trusted source besides the supplier, or the download is being assembled.
        EXPECT_TRUE(RecordedFetches.requests.empty());
        delete d;
        // Each case writes the same names again, so a confirmed or waiting piece left in the cache
        // would leak into the next case.
        for (const DirectoryEntry& e : ListDirectory(branches.root.CacheDir))
            DeleteFile(branches.CachePath(e.name));
    }
}

// The supplier comes first in the source list and a busy source second, so the verifier is chosen
// just when both are passed over.
TEST_F(Verify, VerificationFetchAsksATrustedSourceForARandomSample) {
    TDownload* d = AddDownload("song.mp3", 100000);
    AddSource(*d, Supplier, QualityTrusted);
    TDownload_Node* busy = AddSource(*d, Other, QualityTrusted);
    busy->ConnectionKind = ConnectionProbe;
    TDownload_Node* verifier = AddSource(*d, Verifier, QualityTrusted);
    const std::string piece = Piece(30000, 4000);
    verify.PendingPieces = {piece};

    verify.VerifyNext();
    ASSERT_EQ(RecordedFetches.requests.size(), 1u);
    const FetchRequest& r = RecordedFetches.requests[0];
    EXPECT_EQ(r.kind, FetchKind::Verification);
    EXPECT_EQ(r.download, d);
    EXPECT_EQ(r.source, verifier) << "the first idle trusted source that is not the supplier";
    EXPECT_EQ(verifier->ConnectionKind, ConnectionVerification);
    // The end is inclusive, so 1024 bytes span a difference of 1023. The start is random, so the
    // next two checks give limits instead of a value: in a piece of 4000 bytes it may lie 0 to
    // 2976 bytes in.
    EXPECT_EQ(r.rangeEnd - r.rangeStart, 1023);
    EXPECT_GE(r.rangeStart, 30000);
    EXPECT_LE(r.rangeEnd, 33999);
    // The name holds the sample's offset within the piece, not within the file, so the piece's
    // start is subtracted.
    EXPECT_EQ(r.targetFile, branches.CachePath(VerificationName(piece, r.rangeStart - 30000)));
    EXPECT_EQ(verify.PendingPieces.size(), 1u) << "it waits for the sample";
}

// Each case changes one condition from the first, which passes with the smallest size that does:
// 1025 bytes start a fetch and 1024 do not. Likewise 64 running connections still allow another
// and 65 do not.
TEST_F(Verify, VerificationFetchWaitsForSpeedSizeAndAFreeSource) {
    const struct {
        const char* what;
        int64_t size;
        bool slow;
        uint8_t state;
        uint8_t kind;   // of the verifier
        int busyOthers; // sources of another download with a running fetch
        bool opens;     // OpenFetch's answer
        bool started;
    } cases[] = {
        {"all is well", 1025, false, DownloadActive, ConnectionIdle, 0, true, true},
        {"piece of 1024 bytes", 1024, false, DownloadActive, ConnectionIdle, 0, true, false},
        {"3000 bytes/s or less", 5000, true, DownloadActive, ConnectionIdle, 0, true, false},
        {"download cancelling", 5000, false, DownloadCancelling, ConnectionIdle, 0, true, false},
        {"verifier busy", 5000, false, DownloadActive, ConnectionBlock, 0, true, false},
        {"64 connections", 5000, false, DownloadActive, ConnectionIdle, 64, true, true},
        {"65 connections", 5000, false, DownloadActive, ConnectionIdle, 65, true, false},
        {"no connection", 5000, false, DownloadActive, ConnectionIdle, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Speed is set anew for each case, since the meter keeps what an earlier case gave it.
        c.slow ? Idle() : Fast();
        RecordedFetches = {};
        RecordedFetches.answer = c.opens;
        TDownload* d = AddDownload("song.mp3", 100000);
        d->State = c.state;
        TDownload_Node* verifier = AddSource(*d, Verifier, QualityTrusted);
        verifier->ConnectionKind = c.kind;
        TDownload* busy = AddDownload("other.mp3", 100000, 2);
        // These fetches belong to another download, which shows that the connection limit counts
        // across downloads.
        for (int i = 0; i < c.busyOthers; ++i)
            AddSource(*busy, AddressOf(i))->ConnectionKind = ConnectionBlock;
        const std::string piece = Piece(0, c.size);

        EXPECT_EQ(StartVerificationFetch(*verifier, piece), c.started);
        // The conditional covers the whole "or". One request is recorded when the fetch starts and
        // also when OpenFetch refuses; in the other cases an earlier check ends the attempt before
        // OpenFetch is called.
        EXPECT_EQ(RecordedFetches.requests.size(), c.started || !c.opens ? 1u : 0u);
        // Without a start the verifier keeps the kind it had, be it idle or busy with a block. A
        // refused fetch must not leave it marked as verifying.
        EXPECT_EQ(verifier->ConnectionKind, c.started ? uint8_t(ConnectionVerification) : c.kind);
        // Both downloads go before the next case, or their sources would still count as running
        // connections.
        delete d;
        delete busy;
    }
}

// Fixture for the comparisons, which get made-up reports directly, with no fetch behind them. Its
// download has 30000 confirmed bytes and an unconfirmed range of 10000 after them, 40000 in total,
// from two trusted sources.
class Samples : public Verify {
protected:
    Samples() {
        d = AddDownload("song.mp3", 100000);
        WriteBytes("000001-0000000000.VCF", 0, 30000);
        // Marks the range only; a test that needs the piece's file writes it with Piece.
        d->GetBlocks().MarkUnconfirmed(30000, 39999);
        d->Downloaded = 40000;
        supplier = AddSource(*d, Supplier, QualityTrusted);
        source = AddSource(*d, Verifier, QualityTrusted);
        // A value above zero, so that a drop to 3 can be told from a score left alone.
        source->AttemptScore = 6;
    }

    // The report of a fetch of 1024 bytes at the offset into the temporary file.
    EndedBlockFetch Ended(const std::string& temp, int64_t offset, bool lying,
                          int64_t length = SampleLength) {
        WriteBytes(temp, offset, length, lying);
        EndedBlockFetch fetch;
        fetch.source = source;
        fetch.rangeStart = int32_t(offset);
        // The range asked for is a whole sample whatever the length: offset 35000 gives 35000 to
        // 36023. A different length thus describes a fetch that brought too few or too many bytes.
        fetch.rangeEnd = int32_t(offset + SampleLength - 1);
        fetch.bytesWritten = int32_t(length);
        fetch.tempSize = length;
        fetch.tempFile = branches.CachePath(temp);
        return fetch;
    }

    TDownload* d;
    TDownload_Node* supplier;
    TDownload_Node* source;
};

TEST_F(Samples, EqualVerificationSampleConfirmsThePiece) {
    const std::string piece = Piece(30000, 10000);
    verify.PendingPieces = {piece};
    // The name takes the offset in the piece and the report takes the one in the file: 30000 +
    // 5000 = 35000.
    const std::string temp = VerificationName(piece, 5000);
    CompareVerification(Ended(temp, 35000, false));
    EXPECT_FALSE(Exists(temp));
    EXPECT_FALSE(Exists(piece));
    EXPECT_TRUE(Exists("000001-0000030000.VCF"));
    EXPECT_TRUE(verify.PendingPieces.empty());
    // The list is not in offset order here: the changed range stands last although the file goes
    // on to 99999.
    EXPECT_EQ(RangesOf(d->GetBlocks()).back(), (Range{30000, 39999, 3}));
    EXPECT_EQ(source->AttemptScore, 3);
    EXPECT_EQ(source->Quality, QualityTrusted);
    // The sample's bytes are credited to the node that sent them.
    EXPECT_EQ(DPTNode.FindNode(Verifier)->BytesDownloaded, 1024);
}

// A mismatch does not tell which of the two sources lied, so the piece is dropped and both lose
// their trust and get a bad block.
TEST_F(Samples, DifferentVerificationSampleDiscardsThePieceAndDemotesBothSources) {
    const std::string piece = Piece(30000, 10000);
    verify.PendingPieces = {piece};
    // 10000 - 1024 = 8976 is the last offset at which a whole sample fits, so the comparison must
    // still accept it; in the file it covers 38976 to 39999.
    const std::string temp = VerificationName(piece, 8976); // the last 1024 bytes
    CompareVerification(Ended(temp, 38976, true));
    EXPECT_FALSE(Exists(temp));
    EXPECT_FALSE(Exists(piece));
    EXPECT_FALSE(Exists("000001-0000030000.VCF"));
    EXPECT_EQ(RangesOf(d->GetBlocks()).back(), (Range{30000, 39999, 0}));
    EXPECT_EQ(d->Downloaded, 30000);
    EXPECT_EQ(source->Quality, QualityUntested);
    EXPECT_EQ(supplier->Quality, QualityUntested);
    // The score falls as it does for an equal sample: a whole sample arrived, whatever it held.
    EXPECT_EQ(source->AttemptScore, 3);
    EXPECT_EQ(BadBlocks(Verifier), 1);
    EXPECT_EQ(BadBlocks(Supplier), 1);
    EXPECT_TRUE(verify.PendingPieces.empty());
}

// Each sample lies, so a comparison made in spite of the missing condition would show as lost
// quality or a bad block. The temporary file is removed in every case.
TEST_F(Samples, VerificationWithoutAWholeSampleChangesNothing) {
    const std::string piece = Piece(30000, 10000);
    const struct {
        const char* what;
        // At 9500 the sample would end at 10524, beyond the 10000 bytes of the piece.
        int64_t offset; // of the sample in the piece
        int64_t length;
        bool pieceThere;
    } cases[] = {
        {"short sample", 100, 1000, true},
        {"long sample", 100, 1025, true},
        {"sample beyond the piece", 9500, 1024, true},
        {"piece gone", 100, 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This case must stay last, because the piece is written once before the loop and is not
        // restored.
        if (!c.pieceThere) DeleteFile(branches.CachePath(piece));
        const std::string temp = VerificationName(piece, int32_t(c.offset));
        CompareVerification(Ended(temp, 30000 + c.offset, true, c.length));
        EXPECT_FALSE(Exists(temp));
        EXPECT_EQ(Exists(piece), c.pieceThere);
        EXPECT_EQ(source->Quality, QualityTrusted);
        EXPECT_EQ(supplier->Quality, QualityTrusted);
        EXPECT_EQ(source->AttemptScore, 6);
        EXPECT_EQ(d->Downloaded, 40000);
        EXPECT_EQ(BadBlocks(Verifier), 0);
    }
}

// A probe is compared with a confirmed piece. Equal bytes make the source trusted, take one bad
// block off and lower the score; different bytes make it bad and add one, with the score
// untouched. Without a whole sample or a reference nothing changes.
TEST_F(Samples, ProbeDecidesWhetherAnUntestedSourceIsTrusted) {
    const struct {
        const char* what;
        int32_t pieceStart; // of the reference named in the probe
        int64_t length;
        bool lying;
        uint8_t quality;
        int badBlocks;
        int attemptScore;
    } cases[] = {
        {"equal", 0, 1024, false, QualityTrusted, 1, 3},
        {"different", 0, 1024, true, QualityBad, 3, 6},
        {"short", 0, 1023, true, QualityUntested, 2, 6},
        {"no such reference", 7, 1024, true, QualityUntested, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The source and its node outlive a case, so everything the last comparison may have
        // changed is set back first.
        source->Quality = QualityUntested;
        source->AttemptScore = 6;
        DPTNode.FindNode(Verifier)->BadBlockCount = 2;
        DPTNode.FindNode(Verifier)->BadBlockTime = Now();
        // The probe covers the last 1024 of the reference's 30000 bytes, 28976 to 29999. With a
        // start of 7 the name points to a confirmed piece that is not in the cache.
        const std::string temp = ProbeName(c.pieceStart, 28976, 5);
        CompareProbe(Ended(temp, 28976, c.lying, c.length));
        EXPECT_FALSE(Exists(temp));
        EXPECT_EQ(source->Quality, c.quality);
        EXPECT_EQ(BadBlocks(Verifier), c.badBlocks);
        EXPECT_EQ(source->AttemptScore, c.attemptScore);
        EXPECT_TRUE(Exists("000001-0000000000.VCF")) << "the reference stays";
    }
}

} // namespace
