// Content hashes of the library: the values, the background process that computes them,
// files that change under it, and the lookups by hash.
#include "SharingFixture.h"

#include "core/ProgramClock.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "sharing/ContentHash.h"
#include "sharing/LibraryHasher.h"
#include "sharing/SharedFileLst.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>

namespace {
// Longer than three whole megabytes by 17 bytes, so a file of this size takes several reads and
// the last one is only partly filled.
constexpr size_t PatternSize = 3 * 1024 * 1024 + 17;

// With modulus 251 the pattern does not repeat at megabyte borders: the second megabyte starts
// with 149, not 0. A block read twice or out of order would therefore change the hash.
std::string Pattern(int multiplier, int offset, int modulus) {
    std::string bytes(PatternSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * multiplier + offset) % modulus);
    return bytes;
}

class LibraryHashTest : public SharingTest {
protected:
    // The folder has to exist before it is shared. The pending files are then cleared, so that
    // only files a test adds reach the library. The state must be Running, or the hasher refuses
    // to work.
    LibraryHashTest() {
        StartDrivers();
        std::filesystem::create_directories(Music());
        TShare* added = nullptr;
        shares->AddShare(Music(), true, false, &added);
        Branches.shares->PendingFiles.clear();
        ApplicationState = ApplicationStates::Running;
        LibraryHasher.Reset();
    }
    // The hasher is global, so a read still under way must not carry over into the next test.
    ~LibraryHashTest() override { LibraryHasher.Reset(); }

    std::string Music() const { return Base() + "/Music"; }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = Music() + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is on its way
        // to the disk before the path is used further. An existing file is replaced.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        Rested(path);
        return path;
    }

    // An empty hash leaves the file waiting for the hasher, while a given one is taken as it is.
    TSharedFile* Add(const std::string& name, const std::string& content,
                     const std::string& hash = "") {
        const std::string path = Write(name, content);
        library->AddFile(path, hash, 0);
        return File(path);
    }

    // Runs of "HashFiles" until it reports no work, each after the read it started; the
    // runs that found work.
    int HashAll(int limit = 1000) {
        int runs = 0;
        // Waiting after each run makes the number of runs independent of the thread's speed. The
        // limit ends the loop if the hasher never runs out of work.
        while (runs < limit && LibraryHasher.Run()) {
            ++runs;
            LibraryHasher.WaitForRead();
        }
        return runs;
    }
};
} // namespace

TEST(ContentHashTest, KnownValues) {
    // A SHA-1 digest has 160 bits and a Base32 character holds 5, so each text is 32 characters
    // long without padding.
    EXPECT_EQ(Sha1Base32(""), "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
    EXPECT_EQ(Sha1Base32("abc"), "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
    EXPECT_EQ(Sha1Base32(Pattern(1, 0, 251)), "3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ");
}

// The library's index by hash probes a run per equal hash value: digests that differ
// only in their last bytes must not all share one value.
TEST(ContentHashTest, DigestsThatDifferInTheirLastBytesHashApart) {
    std::set<std::size_t> values;
    // The number is split over two neighbouring bytes at three places, for example 258 as 1 and 2.
    // That makes 3000 keys, and the bound of 2900 leaves room for a few that collide.
    for (unsigned n = 0; n < 1000; ++n)
        for (const size_t at : {8u, 16u, 19u}) {
            ContentHashKey key;
            key.digest[at] = uint8_t(n);
            key.digest[at - 1] = uint8_t(n >> 8);
            values.insert(ContentHashOf{}(key));
        }
    EXPECT_GT(values.size(), 2900u);
}

TEST_F(LibraryHashTest, EveryFileGetsTheHashOfItsContent) {
    struct Case {
        const char* name;
        std::string content;
        const char* hash;
    };
    const std::array cases = {
        Case{"abc.txt", "abc", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
        Case{"pattern.bin", Pattern(1, 0, 251), "3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ"},
        Case{"other.bin", Pattern(7, 3, 256), "MGEJY7H66BC2RSXVHZUW3M2KKBKPF4LI"},
    };
    for (const Case& c : cases)
        Add(c.name, c.content);
    EXPECT_EQ(tLibraryHasher::WaitingCount(), cases.size());
    // The reads run on a thread: a run starts one, a later run takes it over.
    EXPECT_GE(HashAll(), 2 * int(cases.size()));
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 0u);
    for (const Case& c : cases) {
        // Looking up by path and by hash must lead to the same entry, so setting a hash also has
        // to enter the file in the index.
        const TSharedFile* file = File(Music() + "/" + c.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Hash(), c.hash) << c.name;
        EXPECT_EQ(Branches.library->FindFileByHash(c.hash), file);
    }
    EXPECT_FALSE(LibraryHasher.Run());
}

TEST_F(LibraryHashTest, AFileChangedWhileItIsReadGetsTheHashOfItsFinalContent) {
    TSharedFile* file = Add("song.mp3", Pattern(1, 0, 251));
    ASSERT_TRUE(LibraryHasher.Run()); // the first megabyte of the old content
    LibraryHasher.WaitForRead();
    // The new content has the same length as the old, so the size cannot reveal the change and
    // only the modification time can.
    const std::string path = Write("song.mp3", Pattern(7, 3, 256));
    // A later modification time, whatever the clock's resolution.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(5));
    HashAll();
    EXPECT_EQ(file->Hash(), "MGEJY7H66BC2RSXVHZUW3M2KKBKPF4LI");
    double modified = 0;
    ASSERT_TRUE(FileModified(path, modified));
    // The entry takes over the date of the content that was hashed, together with the hash.
    EXPECT_EQ(file->FileDate, modified);
}

TEST_F(LibraryHashTest, KnownHashesStayAndADroppedHashIsComputedAgain) {
    // From a download: the hash it was verified against.
    TSharedFile* downloaded = Add("verified.bin", "abc", "3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ");
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 0u);
    EXPECT_FALSE(LibraryHasher.Run());
    EXPECT_EQ(downloaded->Hash(), "3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ");

    // Emptying the hash does two things at once: the file leaves the index by hash and joins the
    // waiting files again.
    downloaded->SetHash("");
    EXPECT_EQ(Branches.library->FindFileByHash("3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ"), nullptr);
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 1u);
    HashAll();
    EXPECT_EQ(downloaded->Hash(), "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
    EXPECT_EQ(Branches.library->FindFileByHash("VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"), downloaded);

    // The library finds the file changed on the disk: it waits for its hash again.
    const std::string path = Write("verified.bin", "abcd");
    double modified = 0;
    ASSERT_TRUE(FileModified(path, modified));
    // The size and date passed in differ from the entry's, so the old hash no longer describes the
    // file and has to leave the index.
    Branches.library->UpdateFromDisk(*downloaded, 4, modified);
    EXPECT_EQ(Branches.library->FindFileByHash("VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"), nullptr);
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 1u);
}

TEST_F(LibraryHashTest, FilesThatAreGoneOrNotAsListedAreLeftToTheLibraryCheck) {
    TSharedFile* freed = Add("freed.bin", Pattern(1, 0, 251));
    TSharedFile* shrunk = Add("shrunk.bin", Pattern(1, 0, 251));
    TSharedFile* gone = Add("gone.bin", "abcdef");
    // The entry still lists the full pattern size, while the disk now holds three bytes.
    Write("shrunk.bin", "abc");
    std::filesystem::remove(Music() + "/gone.bin");
    ASSERT_TRUE(LibraryHasher.Run());
    // The entry is destroyed while its read is under way, so the hasher must give up that file and
    // not touch the entry when the read ends. The two others keep waiting.
    delete freed; // while it is being read
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 2u);
    HashAll();
    EXPECT_EQ(shrunk->Hash(), "");
    EXPECT_EQ(gone->Hash(), "");
    // Both files leave the queue although they got no hash. If they were put back, the hasher
    // would try them again without end.
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 0u);
    EXPECT_FALSE(LibraryHasher.Run());
}

TEST_F(LibraryHashTest, NothingIsReadUnlessTheProgramRuns) {
    Add("abc.txt", "abc");
    ApplicationState = ApplicationStates::Closing;
    EXPECT_FALSE(LibraryHasher.Run());
    // The refused run keeps the file in the queue and does not drop it.
    EXPECT_EQ(tLibraryHasher::WaitingCount(), 1u);
}

TEST_F(LibraryHashTest, TheReadBufferGoesBackWhenNothingIsLeftToRead) {
    const double start = Now();
    // Fixes the clock, so that the times set below are exact distances from the last read.
    SetNow(start);
    Add("first.bin", "abc");
    HashAll();
    EXPECT_TRUE(LibraryHasher.HoldsBuffer());
    SetNow(start + (tLibraryHasher::KeepBufferSeconds - 1) * Clock::OneSecond);
    EXPECT_FALSE(LibraryHasher.Run());
    EXPECT_TRUE(LibraryHasher.HoldsBuffer()) << "kept while files may still come";
    SetNow(start + (tLibraryHasher::KeepBufferSeconds + 1) * Clock::OneSecond);
    // A run without work is also what releases the buffer once the time is over. It still returns
    // false, because no file was read.
    EXPECT_FALSE(LibraryHasher.Run());
    EXPECT_FALSE(LibraryHasher.HoldsBuffer());

    // After the release the next file needs a buffer again, and a file of several reads shows that
    // the new one works throughout.
    TSharedFile* later = Add("later.bin", Pattern(1, 0, 251));
    HashAll();
    EXPECT_EQ(later->Hash(), "3JW6KKYDO7AFZNLRP52RPBQ5YDVXXILJ");
    SetNow(start);
}
