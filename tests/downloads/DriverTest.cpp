// The download driver: the download limit, downloads from search results, the walk over the
// sources with its budgets, the numbering, completion, the counting of bytes, the dispatch of
// ended connections, cancelling, the clean-up at start and the source queries.
#include "DriverFixture.h"
#include "TestHttpServer.h"
#include "core/UserIO.h"
#include "downloads/AddressCode.h"
#include "downloads/CacheFileName.h"
#include "gnutella/FakeConnection.h"
#include "gnutella/SpeedStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {
// Calls the driver's operations directly on downloads built by hand and checks the effect on the
// records, the connections and the cache files. The sources sit on loopback addresses, and time
// moves only where a test sets the clock, so rests and repeat intervals are exact. The driver
// works through globals for the connection lists, the dialogs and the program state, which the
// fixtures exchange before a test and put back after it. Connections are freed before the
// downloads whose sources they belong to.
constexpr double Second = Clock::OneSecond;

// Records every dialog with its whole text.
class RecordingUserIO : public tUserIO {
public:
    std::vector<std::string> errors; // caption|title|explanation

    // Questions and dialogs are answered with no, and messages are ignored. Only Error leaves an
    // entry, so the count of errors says nothing about the other calls.
    bool Question(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void Message(const std::string&, const std::string&, const std::string&) override {}
    void Error(const std::string& caption, const std::string& title,
               const std::string& explanation) override {
        // Joined into one string so that a single comparison covers caption, title and
        // explanation.
        errors.push_back(caption + "|" + title + "|" + explanation);
    }
    bool Dialog(EditFrame&) override { return false; }
    void FatalMessage(const std::string&) override {}
};

class Driver : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The global points at a member of this fixture from here on, so TearDown has to put the
        // old pointer back before the fixture object goes.
        savedUserIO_ = std::exchange(UserIO, &io);
    }
    void TearDown() override {
        UserIO = savedUserIO_;
        DriverTest::TearDown();
    }

    // Sources on loopback addresses of their own at a port where nothing listens; the
    // connections they get are never answered within the test.
    TDownload_Node* Source(TDownload& download, int n, uint8_t quality, int32_t score = 0) {
        TDownload_Node* source = AddLoopbackSource(download, 9, "127.0.1." + std::to_string(n + 1));
        source->Quality = quality;
        source->AttemptScore = score;
        return source;
    }

    RecordingUserIO io;

private:
    tUserIO* savedUserIO_ = nullptr;
};

// The limit counts the children of the list: 150 are accepted and the next is refused. The
// accepted ones belong to the list afterwards and are deleted in TearDown.
TEST_F(Driver, The151stDownloadIsRefusedWithTheErrorDialog) {
    for (int i = 0; i < tDPTDownload::MaxDownloads; ++i) {
        auto* download = new TDownload;
        ASSERT_TRUE(driver.AddDownload(download));
    }
    // A local object works here because a refused download is not put into the list and stays with
    // the caller.
    TDownload refused;
    EXPECT_FALSE(driver.AddDownload(&refused));
    EXPECT_EQ(branches.downloads.ChildCount, 150);
    ASSERT_EQ(io.errors.size(), 1u);
    // The text is compared to the last character, including its spacing and the carriage returns
    // between the lines.
    EXPECT_EQ(io.errors[0], "Cannot put more downloads|Maximum number of downloads reached|"
                            "You cannot have  more than 150 downloads running at the same time.\r"
                            "This limit is put to ensure a good performance.\r"
                            "High numbers of simultaneous downloads\r"
                            "have a negative impact on the performance.");

    DownloadRequest request;
    request.fileName = "song.mp3";
    // The same limit applies on this path and shows as a null result, which a caller has to
    // expect.
    EXPECT_EQ(driver.StartDownloadFromResult(request), nullptr);
    EXPECT_EQ(branches.downloads.ChildCount, 150);

    // Loading is not limited.
    ApplicationState = ApplicationStates::Starting;
    // The list now holds 151 downloads. The program state needs no reset here, since TearDown sets
    // it to Starting as well.
    auto* loaded = new TDownload;
    EXPECT_TRUE(driver.AddDownload(loaded));
}

TEST_F(Driver, ADownloadFromAResultTakesTheSourcesWithAcceptableAddresses) {
    DownloadRequest request;
    request.fileName = "My Song (live).mp3";
    request.fileSize = 123456;
    request.hash = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    request.directory = "/music/";
    request.sources = {{PadAddress("10.1.2.3"), 6346, 5, true, "my song (live).mp3"},
                       {PadAddress("0.0.0.0"), 6346, 6, false, "zero.mp3"},
                       {PadAddress("10.1.2.4"), 6347, 7, false, "My Song.mp3"}};
    TDownload* download = driver.StartDownloadFromResult(request);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->Parent, &branches.downloads);
    EXPECT_EQ(download->FileName, "My Song (live).mp3");
    EXPECT_EQ(download->ShortName, "My Song live mp3");
    EXPECT_EQ(download->FileSize, 123456);
    EXPECT_EQ(download->Hash, request.hash);
    EXPECT_EQ(download->Directory, "/music/");
    EXPECT_EQ(download->Id, 0) << "numbered when added, so an early save names its cache files";
    ASSERT_EQ(download->ChildCount, 2);
    const auto* first = static_cast<const TDownload_Node*>(download->FirstChild);
    const auto* second = static_cast<const TDownload_Node*>(first->Next);
    EXPECT_EQ(first->Address, PadAddress("10.1.2.3"));
    EXPECT_EQ(first->FileIndex, 5);
    EXPECT_TRUE(first->Announced);
    EXPECT_EQ(first->NodeFileName, "my song (live).mp3");
    EXPECT_EQ(second->Port, 6347);
    // A source taken from a result starts as untested; it has not yet delivered anything that
    // could be compared.
    EXPECT_EQ(second->Quality, QualityUntested);
}

TEST_F(Driver, WithoutConfirmedDataTheEightLowestScoresGetConsecutiveBlocks) {
    TDownload* download = AddDownload("song.mp3", 20971520, -1);
    // The scores are 0 to 11, each once, in mixed order. A score is therefore also the source's
    // place in the walk, which the checks below use to work out its block.
    const int32_t scores[] = {5, 3, 9, 0, 7, 1, 11, 2, 8, 4, 6, 10};
    std::vector<TDownload_Node*> sources;
    for (int i = 0; i < 12; ++i)
        sources.push_back(Source(*download, i, QualityUntested, scores[i]));
    driver.StartConnections(*download);

    EXPECT_EQ(connections.Items.size(), 8u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(scores[i]);
        const TDownload_Node* s = sources[size_t(i)];
        // Eight connections are the budget here, so scores 8 to 11 get nothing, and their score
        // stays unchanged because no attempt was made.
        if (scores[i] >= 8) {
            EXPECT_EQ(s->Connection, nullptr);
            EXPECT_EQ(s->AttemptScore, scores[i]);
            continue;
        }
        ASSERT_NE(s->Connection, nullptr);
        EXPECT_EQ(s->ConnectionKind, ConnectionBlock);
        // The attempt is counted when the connection starts, before its outcome is known.
        EXPECT_EQ(s->AttemptScore, scores[i] + 1);
        // Chunks of 2 MB handed out in the walk order.
        EXPECT_EQ(s->Connection->RangeStart, scores[i] * 2097152);
        // Ends are inclusive. Score 3 gets 6291456 to 8388607, and score 4 goes on at 8388608.
        EXPECT_EQ(s->Connection->RangeEnd, scores[i] * 2097152 + 2097151);
        CacheName name;
        ASSERT_TRUE(ParseCacheName(FileNamePart(s->Connection->TempFile), name));
        EXPECT_EQ(name.kind, CacheKind::Transfer);
        // The download came without a number and has to get one before the first transfer file is
        // named, because the name begins with it in six digits.
        EXPECT_EQ(name.prefix, "000000");
        EXPECT_EQ(name.start, scores[i] * 2097152);
        EXPECT_EQ(DecodeAddress(name.addressCode), s->Address);
    }
    EXPECT_EQ(download->Id, 0) << "numbered at its first start";
    // Blocks that were handed out no longer count as missing, although no byte has arrived. The
    // search from 0 therefore finds 16777216, right after the eighth block.
    EXPECT_EQ(NextMissingStart(*download, 0), 8 * 2097152);
}

// With equal scores the quality decides, then the order in which the sources were added. They are
// added here as untested, bad, trusted, so that the order of the list alone would give another
// result.
TEST_F(Driver, EqualScoresGoBadThenTrustedThenUntestedAndOldestFirst) {
    TDownload* download = AddDownload("song.mp3", 20971520);
    TDownload_Node* untested[] = {Source(*download, 0, QualityUntested),
                                  Source(*download, 1, QualityUntested)};
    TDownload_Node* bad = Source(*download, 2, QualityBad);
    TDownload_Node* trusted[] = {Source(*download, 3, QualityTrusted),
                                 Source(*download, 4, QualityTrusted)};
    driver.StartConnections(*download);

    // Only four of the eight places are used, so the bad source is passed over for its quality and
    // not for lack of room.
    EXPECT_EQ(bad->Connection, nullptr);
    const std::vector<TDownload_Node*> order = {trusted[0], trusted[1], untested[0], untested[1]};
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_NE(order[i]->Connection, nullptr) << i;
        // The start of the block shows the place in the walk: the trusted sources get the first
        // and second chunk, the untested ones the third and fourth.
        EXPECT_EQ(order[i]->Connection->RangeStart, int32_t(i) * 2097152) << i;
    }
}

TEST_F(Driver, WithConfirmedDataTrustedSourcesFetchBlocksAndUntestedOnesAreProbed) {
    // This piece confirms bytes 0 to 2097151. Its presence is what changes the walk compared with
    // the tests above: untested sources can now be measured against known data.
    WriteCacheFile(ConfirmedName("000001", 0), 2097152);
    TDownload* download = AddDownload("song.mp3", 20971520, 1);
    std::vector<TDownload_Node*> trusted, untested;
    for (int i = 0; i < 10; ++i)
        trusted.push_back(Source(*download, i, QualityTrusted));
    for (int i = 10; i < 15; ++i)
        untested.push_back(Source(*download, i, QualityUntested));
    TDownload_Node* bad = Source(*download, 15, QualityBad);
    driver.StartConnections(*download);

    auto count = [](const std::vector<TDownload_Node*>& sources, uint8_t kind) {
        return std::count_if(sources.begin(), sources.end(),
                             [&](const TDownload_Node* s) { return s->ConnectionKind == kind; });
    };
    // There are two budgets. Eight of the ten trusted sources fetch blocks and three of the five
    // untested ones are probed, so neither group uses up the places of the other.
    EXPECT_EQ(count(trusted, ConnectionBlock), 8);
    EXPECT_EQ(count(untested, ConnectionProbe), 3);
    EXPECT_EQ(count(untested, ConnectionBlock), 0);
    EXPECT_EQ(bad->ConnectionKind, ConnectionIdle);
    for (const TDownload_Node* s : untested) {
        // Two of the five untested sources are beyond the budget and have no connection to look
        // at.
        if (!s->Connection) continue;
        EXPECT_GE(s->Connection->RangeStart, 0);
        // A probe asks for 1024 bytes and has to lie wholly within confirmed data, or there would
        // be nothing to compare its bytes with.
        EXPECT_EQ(s->Connection->RangeEnd, s->Connection->RangeStart + 1023);
        EXPECT_LE(s->Connection->RangeEnd, 2097151) << "inside the confirmed piece";
        EXPECT_EQ(s->AttemptScore, 1);
    }

    // A source whose address became unacceptable turns bad and gets nothing.
    connections.CloseAll();
    TDownload_Node* zero = AddSource(*download, PadAddress("0.0.0.0"), QualityTrusted);
    // The last check of the address is dated far enough back for StartConnections to check it
    // again. Being trusted, the source would otherwise qualify for a block.
    zero->AddressCheckTime = T0 - 11 * Clock::OneMinute;
    SetNow(T0 + 61 * Second);
    driver.StartConnections(*download);
    EXPECT_EQ(zero->Quality, QualityBad);
    EXPECT_EQ(zero->Connection, nullptr);
}

TEST_F(Driver, SourcesThatRestOrAreBusyAreLeftOut) {
    TDownload* download = AddDownload("song.mp3", 20971520, 1);
    TDownload_Node* resting = Source(*download, 0, QualityUntested);
    // One second ahead of the clock, so the source is still resting when the walk looks at it.
    resting->RetryAfter = T0 + Second;
    TDownload_Node* busy = Source(*download, 1, QualityUntested);
    // The kind alone marks the source as busy; it has no connection object. The walk has to go by
    // the kind, or it would start a second fetch for it.
    busy->ConnectionKind = ConnectionVerification;
    TDownload_Node* ready = Source(*download, 2, QualityUntested);
    driver.StartConnections(*download);
    EXPECT_EQ(resting->Connection, nullptr);
    EXPECT_EQ(busy->Connection, nullptr);
    EXPECT_NE(ready->Connection, nullptr);

    download->State = DownloadCancelling;
    connections.CloseAll();
    driver.StartConnections(*download);
    EXPECT_TRUE(connections.Items.empty()) << "only active downloads fetch";
}

TEST_F(Driver, NumbersWrapAfter999999) {
    TDownload* download = AddDownload("song.mp3", 5000, -1);
    // The number is a six-digit part of the cache file names, so 999999 is the last that fits. The
    // next is 0, and LastId follows it, so that the download after that gets 1.
    branches.downloads.LastId = 999999;
    driver.StartConnections(*download);
    EXPECT_EQ(download->Id, 0);
    EXPECT_EQ(branches.downloads.LastId, 0);
    TDownload* next = AddDownload("other.mp3", 5000, -1);
    driver.StartConnections(*next);
    EXPECT_EQ(next->Id, 1);
    // A download that has a number keeps it at later starts; a new one would cut it off from the
    // files already named after it.
    driver.StartConnections(*download);
    EXPECT_EQ(download->Id, 0) << "kept";
}

TEST_F(Driver, CompletionStartsTheAssemblyOnceWhenEveryByteIsPresent) {
    TDownload* download = AddDownload("song.mp3", 100000, 1);
    download->GetBlocks().MarkUnconfirmed(0, 99999);
    // Leaves 0 to 59999 present and 60000 to 99999 missing. Unconfirmed bytes count as present
    // here, and they are enough for completion as well.
    download->GetBlocks().MarkMissing(60000, 99999);
    download->Downloaded = 10;
    EXPECT_FALSE(driver.CheckComplete(*download));
    EXPECT_EQ(download->Downloaded, 60000) << "raised to the bytes present before the gap";
    // More than the ranges show, which must not pull the count back to 60000.
    download->Downloaded = 70000;
    EXPECT_FALSE(driver.CheckComplete(*download));
    EXPECT_EQ(download->Downloaded, 70000) << "never lowered";
    EXPECT_TRUE(completed.empty());

    download->GetBlocks().MarkUnconfirmed(60000, 99999);
    EXPECT_TRUE(driver.CheckComplete(*download));
    EXPECT_EQ(download->State, DownloadFinishing);
    EXPECT_EQ(download->Downloaded, 100000);
    // The second call still reports completion but does not run the hook again: the state has left
    // active, and the assembly must start once. The hook of this fixture only notes the download,
    // so it stays in the finishing state.
    EXPECT_TRUE(driver.CheckComplete(*download));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], download);

    // A finishing download starts no connection.
    Source(*download, 0, QualityTrusted);
    driver.StartConnections(*download);
    EXPECT_TRUE(connections.Items.empty());
}

TEST_F(Driver, OnlyBlockFetchesCountAsProgress) {
    TDownload* download = AddDownload("song.mp3", 100000, 1);
    TDownload_Node* source = Source(*download, 0, QualityTrusted);
    // The meter is shared by the whole program and may already hold a rate from earlier tests, so
    // it is compared with its own value before and not with a fixed number.
    const double before = DownloadMeter.RecentRate();
    source->ConnectionKind = ConnectionProbe;
    driver.AccountBytes(*source, 1024);
    EXPECT_EQ(download->Downloaded, 0);
    source->ConnectionKind = ConnectionBlock;
    // The driver is given the newly received bytes and not a running total: 5000 and 3000 add up
    // to 8000.
    driver.AccountBytes(*source, 5000);
    driver.AccountBytes(*source, 3000);
    EXPECT_EQ(download->Downloaded, 8000);
    EXPECT_GE(DownloadMeter.RecentRate(), before);
}

TEST_F(Driver, AnEndedConnectionGoesToItsComparisonOrDropsItsSource) {
    TDownload* download = AddDownload("song.mp3", 100000, 1);
    TDownload_Node* verifier = Source(*download, 0, QualityTrusted);
    const std::string sampleName = "000001-0000002048-ABCDEFGHIJKLMNOPQRST-0000000000.VTV";
    const std::string sample = branches.CachePath(sampleName);
    WriteCacheFile(sampleName, 1024);
    verifier->ConnectionKind = ConnectionVerification;
    // Called as a connection would report its end, but without one. The range is 2048 to 3071,
    // which is 2048 + 1024 - 1, and the bytes lie in the sample file. Without a piece to compare
    // with, the source is kept and becomes idle.
    driver.ConnectionEnded(*verifier, 2048, false, 1024, 1024, sample, 3071);
    EXPECT_FALSE(FileExists(sample)) << "compared (no piece to compare with) and removed";
    EXPECT_EQ(verifier->ConnectionKind, ConnectionIdle);
    EXPECT_EQ(download->ChildCount, 1);

    const std::string probeName = "0000000000-0000000100-1.VTH";
    const std::string probe = branches.CachePath(probeName);
    WriteCacheFile(probeName, 1024);
    verifier->ConnectionKind = ConnectionProbe;
    // A start and end of -1 mean that no range was answered, so the probe file is left alone even
    // though it exists.
    driver.ConnectionEnded(*verifier, -1, false, 0, 1024, probe, -1);
    EXPECT_TRUE(FileExists(probe)) << "no range, nothing compared";

    // The flag reports that the peer does not have the file. The source is deleted during this
    // call, so verifier must not be used after it.
    driver.ConnectionEnded(*verifier, -1, true, 0, 0, "", -1);
    EXPECT_EQ(download->ChildCount, 0) << "not found: the source goes";
}

TEST_F(Driver, ACancelledDownloadGoesWithItsFilesOnceItsConnectionHasEnded) {
    // A peer that takes the request and never answers.
    TestHttpServer server([](const std::string&) { return HttpReply{"", false}; });
    TDownload* download = AddDownload("song.mp3", 5000000, 3);
    TDownload* other = AddDownload("other.mp3", 5000000, 4);
    for (const std::string& name :
         {ConfirmedName("000003", 0), std::string("000003-0001048576-ABCDEFGHIJKLMNOPQRST.VCV"),
          ConfirmedName("000004", 0)})
        WriteCacheFile(name, 100);
    TDownload_Node* source = AddLoopbackSource(*download, server.Port());
    source->Quality = QualityTrusted;
    driver.StartConnections(*download);
    ASSERT_NE(source->Connection, nullptr);
    // Copied now, because the connection that holds the name is freed in ClearIdle while the test
    // still has to look for the file.
    const std::string transfer = source->Connection->TempFile;
    // Waits until the request has reached the server, so that the cancel meets a connection that
    // is really in use.
    ASSERT_TRUE(WaitUntil([&] { return server.requests.size() == 1; }, 5000));

    download->CancelDownload();
    // Removal is refused while a source is busy, because the connection still reports to its
    // source and its download. It takes a later call, after the connections are cleared.
    driver.RemoveCancelled();
    EXPECT_EQ(branches.downloads.ChildCount, 2) << "its source is still busy";

    ClearIdle();
    EXPECT_TRUE(connections.Items.empty());
    EXPECT_EQ(download->ChildCount, 0) << "the source of a cancelled download goes";
    EXPECT_FALSE(FileExists(transfer));
    // Now that no source is left, this call deletes the download and its pieces. The pointer
    // download is dangling from here on.
    driver.RemoveCancelled();
    ASSERT_EQ(branches.downloads.ChildCount, 1);
    EXPECT_EQ(branches.downloads.FirstChild, other);
    // Looks at the whole directory, so that a forgotten file of download 3 would show, as would a
    // missing file of download 4.
    const std::vector<DirectoryEntry> left = ListDirectory(branches.root.CacheDir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, ConfirmedName("000004", 0));
}

TEST_F(Driver, TheCleanUpAtStartKeepsOnlyThePiecesOfKnownDownloads) {
    AddDownload("song.mp3", 5000000, 12);
    // A piece stays when its number belongs to a listed download. Transfer, probe and sample files
    // go even for download 12, and a name that is no cache name, such as notes.txt, is not
    // touched.
    const std::map<std::string, bool> files = {
        // name, kept
        {"000012-0000000000.VCF", true},
        {"000012-0000001000-ABCDEFGHIJKLMNOPQRST.VCV", true},
        {"000013-0000000000.VCF", false},
        {"xx0012-0000000000.VCF", false},
        {"000012-0000002000-ABCDEFGHIJKLMNOPQRST.GET", false},
        {"0000000000-0000000100-17.VTH", false},
        {"000012-0000001000-ABCDEFGHIJKLMNOPQRST-0000000010.VTV", false},
        {"notes.txt", true},
    };
    for (const auto& [name, kept] : files)
        WriteCacheFile(name, 10);
    // Kept out of the table because it has to be empty. Its name alone would let it stay, so its
    // size is what removes it.
    WriteCacheFile("000012-0000003000.VCF", 0);
    driver.CleanCacheAtStart();
    for (const auto& [name, kept] : files)
        EXPECT_EQ(FileExists(branches.CachePath(name)), kept) << name;
    EXPECT_FALSE(FileExists(branches.CachePath("000012-0000003000.VCF"))) << "empty";
}

// Peers drop a text that a connection repeats within half an hour.
TEST_F(Driver, ASourceQueryReachesEachConnectionOnceInThirtyMinutes) {
    tPresentConnections gnutella;
    // The driver finds the connections through this global. The inner block ends the fake
    // connections before the old list comes back, and its checks do not leave the test on failure,
    // so the pointer is put back either way.
    tPresentConnections* saved = std::exchange(PresentConnections, &gnutella);
    {
        FakeConnection first("10.0.0.1");
        FakeConnection second("10.0.0.2");
        // Still in its handshake, so it must not be sent a query.
        FakeConnection handshaking("10.0.0.3", ConnectionState::HandshakeSent);
        // Name and short name alike, so that either choice sends the same text.
        AddDownload("Song 2003", 5000, 1);
        SetNow(T0 + 11 * Second);
        driver.SearchSources();
        EXPECT_EQ(first.sent.size(), 1u);
        EXPECT_EQ(second.sent.size(), 1u);
        EXPECT_TRUE(handshaking.sent.empty());
        EXPECT_NE(first.sent[0].bytes.find("Song 2003"), std::string::npos);

        SetNow(T0 + 25 * Second);
        driver.SearchSources();
        EXPECT_EQ(first.sent.size(), 1u) << "sent lately";
        FakeConnection newcomer("10.0.0.4");
        // The interval runs for each connection by itself: the newcomer has not had this text and
        // gets it, while the first had it 29 seconds ago and does not.
        SetNow(T0 + 40 * Second);
        driver.SearchSources();
        EXPECT_EQ(newcomer.sent.size(), 1u) << "a new connection gets it at once";
        EXPECT_EQ(first.sent.size(), 1u);

        // Exactly thirty minutes after the first query, so the first two get it again. The
        // newcomer had it at T0 + 40 seconds, only 29 minutes and 31 seconds ago, and has to wait.
        SetNow(T0 + 11 * Second + 30 * Clock::OneMinute);
        driver.SearchSources();
        EXPECT_EQ(first.sent.size(), 2u);
        EXPECT_EQ(second.sent.size(), 2u);
        EXPECT_EQ(newcomer.sent.size(), 1u);
    }
    PresentConnections = saved;
}
} // namespace
