// The data file from the outside: real headless nodes started, stopped and restarted on
// homes whose files the tests damage.
#include "NodeProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A file that can't be opened gives the same empty array as an empty file, so callers that need
// the file to exist check that separately.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ReadWrite keeps the old bytes up to the new size, where WriteOnly would empty the file on
// opening.
void Truncate(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(size));
}

class DataFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // The temporary directory exists from the start, but this subdirectory does not, so a test's
    // first start finds no home at all.
    QString home() const { return dir.path() + "/home"; }
    QString file(const char* name) const { return home() + "/" + name; }

    // One full run leaves a data file, and a second turns that file into the backup. A failed
    // ASSERT here only leaves this helper, and the calling test goes on.
    void StartAndQuit(NodeProcess& node) {
        ASSERT_TRUE(node.Start()) << node.Log().toStdString();
        ASSERT_EQ(node.Quit(), 0) << node.Log().toStdString();
    }
};
} // namespace

TEST_F(DataFileTest, GenerationsRotateAcrossRestarts) {
    NodeProcess node(home(), {"--port", "26346"});
    StartAndQuit(node);
    EXPECT_TRUE(QFile::exists(file("Vandrel.Dat")));
    EXPECT_FALSE(QFile::exists(file("Vandrel.Bak"))) << "the first data file came with the home";
    EXPECT_FALSE(QFile::exists(file("Vandrel.Nw")));

    // Read before the next run, which replaces this file.
    const QByteArray first = ReadAll(file("Vandrel.Dat"));
    StartAndQuit(node);
    EXPECT_TRUE(QFile::exists(file("Vandrel.Bak")));
    EXPECT_EQ(ReadAll(file("Vandrel.Bak")), first);
    EXPECT_NE(ReadAll(file("Vandrel.Dat")), first) << "every save draws a new key";

    // Started without --port, so the expected number has to come from the saved data.
    NodeProcess again(home());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Command({"status"}).value("port").toInt(), 26346);
    EXPECT_EQ(again.Quit(), 0);
}

TEST_F(DataFileTest, DataFileHoldsNoReadableText) {
    NodeProcess node(home());
    StartAndQuit(node);
    const QByteArray data = ReadAll(file("Vandrel.Dat"));
    // Without this, a missing file would read as empty and pass every check below.
    ASSERT_GT(data.size(), 100);
    for (const char* text : {"Download/", "Cache/", "home", "Search", "Network", "mp3"})
        EXPECT_FALSE(data.contains(text)) << text;
    // The cast matters where char is signed: bytes from 128 up would be negative and count as
    // below 32. 31 is let through because it is the escape byte.
    for (char c : data)
        EXPECT_FALSE(uchar(c) < 32 && c != 31) << "control character in file";
}

TEST_F(DataFileTest, TruncatedDataFileFallsBackToBackup) {
    NodeProcess node(home(), {"--port", "26347"});
    StartAndQuit(node);
    StartAndQuit(node);
    Truncate(file("Vandrel.Dat"), ReadAll(file("Vandrel.Dat")).size() / 2);
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    EXPECT_EQ(node.Command({"status"}).value("port").toInt(), 26347);
    EXPECT_EQ(node.Quit(), 0);
}

TEST_F(DataFileTest, UnknownFormatVersionFallsBackToBackup) {
    NodeProcess node(home(), {"--port", "26348"});
    StartAndQuit(node);
    StartAndQuit(node);
    QByteArray data = ReadAll(file("Vandrel.Dat"));
    ASSERT_EQ(data.left(2), QByteArray("\x1f\x5a")) << "version 6 through the escape";
    // 0x5a is 90, or 6 + 84, so version 7 becomes 91. The escape before it and all bytes after it
    // stay as saved.
    data[1] = char(7 + 84);
    QFile f(file("Vandrel.Dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    // Closing flushes the buffered bytes, so the node started next reads the changed file.
    f.close();
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    EXPECT_EQ(node.Command({"status"}).value("port").toInt(), 26348);
    EXPECT_EQ(node.Quit(), 0);
}

TEST_F(DataFileTest, BothGenerationsUnreadableEndWithTheMessage) {
    NodeProcess node(home());
    StartAndQuit(node);
    StartAndQuit(node);
    // Two kinds of damage: a short remainder here, and a backup that exists but is empty.
    Truncate(file("Vandrel.Dat"), 40);
    Truncate(file("Vandrel.Bak"), 0);
    const RunResult run = RunVandrel({"--headless", "--home", home()});
    EXPECT_EQ(run.exitCode, 1) << "a failed start is no clean stop";
    EXPECT_TRUE(run.output.contains("The datafile Vandrel.dat is corrupted."))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("reinstalling Vandrel."));
    EXPECT_TRUE(run.output.contains(file("Vandrel.Bak"))) << "the log names the files";
    EXPECT_FALSE(QFile::exists(file("Vandrel.ctl"))) << "no control socket is left behind";
}

TEST_F(DataFileTest, ExistingHomeWithoutDataFileIsFatal) {
    // An empty home that already exists must fail, while a missing one is set up afresh.
    ASSERT_TRUE(QDir().mkpath(home()));
    const RunResult run = RunVandrel({"--headless", "--home", home()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("The datafile Vandrel.dat is corrupted."));
}

TEST_F(DataFileTest, TerminationSignalSavesLikeQuit) {
    NodeProcess node(home());
    StartAndQuit(node);
    const QByteArray before = ReadAll(file("Vandrel.Dat"));
    ASSERT_TRUE(node.Start());
    const QJsonObject status = node.Command({"status"});
    ASSERT_TRUE(status.contains("state"));
    node.Terminate();
    EXPECT_EQ(node.WaitForExit(), 0);
    EXPECT_NE(ReadAll(file("Vandrel.Dat")), before);
    EXPECT_EQ(ReadAll(file("Vandrel.Bak")), before);
}
