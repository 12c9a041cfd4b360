// The file written on the writer's thread: order and completeness of the bytes, the outcomes
// reported through the event loop, failures, and an owner that goes before its outcomes.
#include "platform/QueuedFileWriter.h"
#include "WaitUntil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {
// Gives an empty string for a missing file as well as for an empty one. Binary mode keeps the
// bytes unchanged.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Released at the end of a test that held the writer, whatever happened.
struct HeldWrites {
    // The switch is static and works on the writing thread as a whole, so it holds the writers of
    // all files and not just one.
    HeldWrites() { QueuedFileWriter::HoldWrites(true); }
    ~HeldWrites() { QueuedFileWriter::HoldWrites(false); }
};
} // namespace

TEST(QueuedFileWriter, ManyAppendsArriveInOrderAndTheCloseIsReportedAfterTheLastByte) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/piece";
    std::string expected;
    bool closed = false;
    {
        QueuedFileWriter file(path);
        // Appends of odd sizes, gathered and not, some beyond the gathering limit.
        for (int i = 0; i < 300; ++i) {
            // Sizes run from 1 to 70000: 1 for i = 0, 7920 for i = 1, 1272 for i = 9. The letter
            // changes with each chunk, so chunks that swap places show.
            const std::string chunk(size_t(1 + (i * 7919) % 70000), char('a' + i % 26));
            // The chunk dies at the end of each turn, so the test holds only if Append is done
            // with the caller's memory when it returns.
            file.Append(chunk.data(), chunk.size());
            expected += chunk;
        }
        file.Close([&] {
            closed = true;
            EXPECT_EQ(Content(path), expected) << "every byte is in before the report";
        });
        EXPECT_FALSE(closed) << "reported from the event loop only";
        ASSERT_TRUE(WaitUntil([&] { return closed; }, 10000));
        // Checked while the writer still exists; the contents are read once more after it has
        // gone.
        EXPECT_TRUE(file.Closed());
        EXPECT_EQ(file.Queued(), 0u);
        EXPECT_FALSE(file.Failed());
    }
    EXPECT_EQ(Content(path), expected);
}

TEST(QueuedFileWriter, AnExistingFileIsEmptiedAndAFileThatCannotBeCreatedFails) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/piece";
    // The temporary stream closes at the end of the statement, so the old contents are in the file
    // before the writer opens it.
    std::ofstream(path) << "old contents";
    {
        QueuedFileWriter file(path);
        // There is no Close here: destroying the writer has to be enough to bring the bytes into
        // the file.
        file.Append("new", 3);
    }
    EXPECT_EQ(Content(path), "new");

    QueuedFileWriter missing(dir.path().toStdString() + "/no such folder/piece");
    missing.Append("lost", 4);
    bool closed = false;
    // The close is reported even though the file could not be created, so an owner that waits for
    // it is not left hanging. The lost bytes no longer count as queued.
    missing.Close([&] { closed = true; });
    ASSERT_TRUE(WaitUntil([&] { return closed; }, 5000));
    EXPECT_TRUE(missing.Failed());
    EXPECT_TRUE(missing.CreateFailed());
    EXPECT_EQ(missing.Queued(), 0u);
}

TEST(QueuedFileWriter, RoomIsReportedOnceTheQueueIsDownToTheLevel) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/piece";
    QueuedFileWriter file(path);
    bool room = false;
    {
        HeldWrites held;
        const std::string bytes(3 << 20, 'x');
        file.Append(bytes.data(), bytes.size());
        // Bytes count as queued from the moment Append returns: here 3 << 20, or 3145728.
        EXPECT_EQ(file.Queued(), bytes.size());
        file.WhenQueuedAtMost(1024, [&] { room = true; });
        // Runs whatever is already posted, so a report that came too early would show in the next
        // check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(room) << "the disk has taken nothing yet";
    }
    ASSERT_TRUE(WaitUntil([&] { return room; }, 10000));
    EXPECT_EQ(file.Queued(), 0u);

    bool again = false;
    file.WhenQueuedAtMost(0, [&] { again = true; });
    ASSERT_TRUE(WaitUntil([&] { return again; }, 5000)) << "an empty queue answers at once";
}

TEST(QueuedFileWriter, AnOwnerGoneBeforeItsOutcomesHearsNothingAndItsBytesStillArrive) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/piece";
    bool called = false;
    {
        // Held by pointer so that the test chooses the moment at which the owner goes.
        auto file = std::make_unique<QueuedFileWriter>(path);
        file->Append("abc", 3);
        file->Close([&] { called = true; });
        file.reset(); // waits for the bytes; the report may already be posted
    }
    EXPECT_EQ(Content(path), "abc");
    // The condition is never true, so this just turns the event loop for 50 ms, in which a posted
    // report would run.
    WaitUntil([] { return false; }, 50);
    EXPECT_FALSE(called);
}

TEST(QueuedFileWriter, AnOwnerThatGoesWritesItsOwnBytesWithoutWaitingForOtherFiles) {
    QTemporaryDir dir;
    const std::string first = dir.path().toStdString() + "/first";
    const std::string second = dir.path().toStdString() + "/second";
    // Declared outside the block, so it outlives the hold and can write its bytes after the
    // release.
    QueuedFileWriter ahead(first);
    {
        HeldWrites held; // the thread takes nothing meanwhile: a wait for it would never end
        const std::string bytes(1 << 20, 'a');
        ahead.Append(bytes.data(), bytes.size());
        {
            // This writer is destroyed while the thread is held, so its four bytes can reach the
            // file only if the destructor does not depend on that thread.
            QueuedFileWriter own(second);
            own.Append("mine", 4);
        }
        EXPECT_EQ(Content(second), "mine");
        EXPECT_EQ(ahead.Queued(), bytes.size()) << "the other file's bytes are still queued";
    }
    bool closed = false;
    ahead.Close([&] { closed = true; });
    ASSERT_TRUE(WaitUntil([&] { return closed; }, 10000));
    EXPECT_EQ(Content(first).size(), size_t(1 << 20));
}
