/*
 * Checks the file and directory functions against real files in a temporary directory, so every
 * expected value comes from the file system itself. Each test gets a fixture with its own
 * directory, and root ends in a slash so that paths are built by plain concatenation. Contents are
 * written and read back through QFile or ofstream and not through the functions under test. Tests
 * that depend on HOME, XDG_DATA_HOME or PATH change them through a scoped object, which must live
 * as long as the calls that read them.
 */
#include "platform/Files.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The old value is saved in the initializer list, so it is read before the body overwrites it.
    ScopedEnv(const char* name, const std::string& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // flag decides whether to put a value back or to remove the variable.
        if (hadValue_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name has to outlive the object; string literals do.
    const char* name_;
    bool hadValue_;
    QByteArray old_;
};

class FilesTest : public ::testing::Test {
protected:
    // A failed assertion here makes the test framework skip the test body, so no test runs with a
    // root that leads nowhere.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/";
    }
    // WriteOnly empties a file that is already there, so the text replaces the old contents. The
    // bytes are on their way to the system when the QFile goes at the end, so other functions see
    // them after the return. A failed assertion leaves this helper only, and the test goes on.
    static void Write(const std::string& path, const std::string& text) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path;
        file.write(text.data(), qint64(text.size()));
    }
    static std::string Read(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<none>";
    }

    // Removes the whole tree when the fixture goes, so the tests need not clean up.
    QTemporaryDir dir;
    std::string root;
};
} // namespace

TEST_F(FilesTest, SizeDateAndKindOfFilesAndDirectories) {
    const std::string file = root + "a.bin";
    Write(file, std::string(1234, 'x'));
    EXPECT_EQ(FileSizeOf(file), 1234);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_TRUE(DirectoryExists(root));
    EXPECT_FALSE(FileExists(root));
    // A directory counts as size 0, whatever size the file system keeps for the directory itself.
    EXPECT_EQ(FileSizeOf(root), 0);

    double when = 0;
    ASSERT_TRUE(FileModified(file, when));
    EXPECT_NEAR(when, Clock::SystemNow(), Clock::OneMinute);
    {
        // The time is set through an open handle; the block closes it before the date is read
        // again.
        QFile handle(QString::fromStdString(file));
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)),
                                       QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(FileModified(file, when));
    EXPECT_NEAR(when, Clock::Encode(2021, 3, 4, 5, 6, 7), Clock::OneSecond / 100);

    const std::string missing = root + "missing";
    // The 42 marks the variable, to show that a failed call leaves the caller's value alone.
    when = 42;
    EXPECT_FALSE(FileModified(missing, when));
    EXPECT_EQ(when, 42);
    EXPECT_EQ(FileSizeOf(missing), 0);
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(DirectoryExists(missing));
}

TEST_F(FilesTest, CreateRenameAndDelete) {
    const std::string nested = root + "x/y/z/";
    EXPECT_TRUE(CreateDirectories(nested));
    EXPECT_TRUE(DirectoryExists(nested));
    // Directories that already exist count as success, so a caller need not test for them first.
    EXPECT_TRUE(CreateDirectories(nested));

    const std::string a = root + "a", b = root + "b";
    Write(a, "A");
    Write(b, "B");
    // Without the third argument an existing target is refused, and both files keep their
    // contents. With true the target is replaced: b then holds "A" and a is gone.
    EXPECT_FALSE(RenameFile(a, b));
    EXPECT_EQ(Read(a), "A");
    EXPECT_EQ(Read(b), "B");
    EXPECT_TRUE(RenameFile(a, b, true));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(Read(b), "A");
    EXPECT_TRUE(RenameFile(b, nested + "c"));
    EXPECT_EQ(Read(nested + "c"), "A");
    // Permission to overwrite does not help when the source is missing.
    EXPECT_FALSE(RenameFile(root + "missing", root + "other", true));

    EXPECT_TRUE(DeleteFile(nested + "c"));
    EXPECT_FALSE(FileExists(nested + "c"));
    EXPECT_FALSE(DeleteFile(nested + "c"));
}

TEST_F(FilesTest, RenameMovesAcrossFileSystems) {
    // A finished download moves from the cache to a download directory on another mount.
    QTemporaryDir other(QStringLiteral("/dev/shm/vandrel-test-XXXXXX"));
    // On one file system a plain rename would do and the test would show nothing. Across two,
    // rename(2) fails with EXDEV, and that is the case wanted here.
    if (!other.isValid() || QStorageInfo(other.path()) == QStorageInfo(dir.path()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string away = other.path().toStdString() + "/";
    // The first round moves to a free name without overwriting, the second replaces a stale file.
    // Both must leave no source behind.
    for (const bool overwrite : {false, true}) {
        Write(root + "done", overwrite ? "second" : "first");
        if (overwrite) Write(away + "done", "stale");
        EXPECT_TRUE(RenameFile(root + "done", away + "done", overwrite)) << overwrite;
        EXPECT_EQ(Read(away + "done"), overwrite ? "second" : "first");
        EXPECT_FALSE(FileExists(root + "done"));
    }
    // The target from the second round still stands, so a move without overwriting is refused here
    // just as within one file system.
    Write(root + "done", "third");
    EXPECT_FALSE(RenameFile(root + "done", away + "done"));
    EXPECT_EQ(Read(away + "done"), "second");
}

TEST_F(FilesTest, RealPathCacheAgreesWithRealPath) {
    ASSERT_EQ(::mkdir((root + "music").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "elsewhere").c_str(), 0755), 0);
    Write(root + "music/song.mp3", "a");
    Write(root + "elsewhere/secret.txt", "b");
    ASSERT_EQ(::symlink((root + "elsewhere/secret.txt").c_str(), (root + "music/link.mp3").c_str()),
              0);
    ASSERT_EQ(::symlink((root + "elsewhere").c_str(), (root + "linked").c_str()), 0);
    const std::string paths[] = {
        root + "music/song.mp3",    // a plain file
        root + "music/link.mp3",    // a file that is a link itself
        root + "linked/secret.txt", // a file in a linked directory
        root + "music/../music/song.mp3",
        root + "music/missing.mp3", // leads nowhere
        root + "nowhere/song.mp3",  // in a directory that is not there
        root + "music/song.mp3",    // again, from the cache
    };
    RealPathCache cache;
    // One cache serves the whole list, so later paths meet what earlier ones left in it. The
    // expected value is RealPath itself, which also covers the paths that lead nowhere.
    for (const std::string& path : paths)
        EXPECT_EQ(cache.Of(path), RealPath(path)) << path;
    EXPECT_EQ(RealPathCache().Of("/"), RealPath("/"));
}

TEST_F(FilesTest, ListingShowsHiddenEntriesWithKindSizeAndDate) {
    Write(root + ".hidden", "hh");
    Write(root + "größe ü.txt", "12345");
    ASSERT_TRUE(CreateDirectories(root + "sub"));

    const std::vector<DirectoryEntry> entries = ListDirectory(root);
    ASSERT_EQ(entries.size(), 3u);
    // The checks by index rely on the order by name: '.' comes before 'g', and 'g' before 's'. The
    // three entries also show that "." and ".." are left out.
    EXPECT_EQ(entries[0].name, ".hidden");
    EXPECT_EQ(entries[0].size, 2);
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[1].name, "größe ü.txt");
    EXPECT_EQ(entries[1].size, 5);
    EXPECT_FALSE(entries[1].isDir);
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_TRUE(entries[2].isDir);
    for (const DirectoryEntry& entry : entries)
        EXPECT_NEAR(entry.modified, Clock::SystemNow(), Clock::OneMinute) << entry.name;

    EXPECT_EQ(FileSizeOf(root + "größe ü.txt"), 5);
    // A missing directory gives an empty list, so the result alone does not tell it from an empty
    // directory.
    EXPECT_TRUE(ListDirectory(root + "missing").empty());
}

TEST_F(FilesTest, ListingTakesLinksForTheirTargetsAndKeepsNamesAsBytes) {
    ASSERT_TRUE(CreateDirectories(root + "sub"));
    Write(root + "sub/x", "xyz");
    ASSERT_EQ(::symlink((root + "sub").c_str(), (root + "to-sub").c_str()), 0);
    ASSERT_EQ(::symlink((root + "nowhere").c_str(), (root + "broken").c_str()), 0);
    // The bytes FF and FE never occur in UTF-8, so a round trip through QString would change this
    // name. That is why the file is made with ofstream, which takes the bytes as they are.
    const std::string notUtf8 = std::string("raw-\xff\xfe");
    std::ofstream(root + notUtf8) << "1";

    const std::vector<DirectoryEntry> entries = ListDirectory(root);
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"broken", notUtf8, "sub", "to-sub"}));
    ASSERT_EQ(entries.size(), 4u);
    // A broken link stays in the list as a file of size 0 and is not dropped.
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[0].size, 0) << "a link that leads nowhere";
    EXPECT_EQ(entries[1].size, 1);
    EXPECT_TRUE(FileExists(root + entries[1].name)) << "the name opens the file";
    // The kind comes from the link's target, so a link to a directory counts as a directory.
    EXPECT_TRUE(entries[3].isDir);
}

TEST_F(FilesTest, StatusGivesSizeAndTheLocalTimeOfTheLastChange) {
    const std::string file = root + "dated.txt";
    Write(file, "12345678");
    QFile touched(QString::fromStdString(file));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    const QDateTime when(QDate(2024, 7, 14), QTime(15, 4, 5, 250));
    ASSERT_TRUE(touched.setFileTime(when, QFileDevice::FileModificationTime));
    touched.close();

    int64_t size = 0;
    double modified = 0;
    ASSERT_TRUE(FileStatus(file, size, modified));
    EXPECT_EQ(size, 8);
    // Times are counted in days, so this tolerance is one and a half milliseconds; it would catch
    // a loss of the 250 ms.
    EXPECT_NEAR(modified, Clock::Encode(2024, 7, 14, 15, 4, 5, 250),
                1.5 / Clock::MillisecondsPerDay);
    double alone = 0;
    ASSERT_TRUE(FileModified(file, alone));
    // Compared exactly, so both functions have to turn the file's time into a number in the same
    // way.
    EXPECT_EQ(alone, modified);
    EXPECT_FALSE(FileStatus(root + "missing", size, modified));
    EXPECT_FALSE(FileStatus(root, size, modified)) << "a directory is no file";
}

TEST_F(FilesTest, MoveToTrashUsesTheDesktopTrash) {
    // A home and data directory of our own keep the user's trash out of it.
    ASSERT_TRUE(CreateDirectories(root + "home/data"));
    const ScopedEnv home("HOME", root + "home");
    const ScopedEnv dataHome("XDG_DATA_HOME", root + "home/data");
    // The file lies on the same file system as the data directory, so it belongs in the home trash
    // and not in one of another mount.
    const std::string victim = root + "home/victim.txt";
    Write(victim, "v");

    ASSERT_TRUE(MoveToTrash(victim));
    EXPECT_FALSE(FileExists(victim));
    // The desktop trash keeps the file itself under files and a record of the same name under
    // info.
    EXPECT_EQ(Read(root + "home/data/Trash/files/victim.txt"), "v");
    EXPECT_TRUE(FileExists(root + "home/data/Trash/info/victim.txt.trashinfo"));
    EXPECT_FALSE(MoveToTrash(victim));
}

TEST_F(FilesTest, OpenWithShellPassesTheTargetAsOneArgument) {
    // A stand-in for the desktop's opener records the arguments it gets.
    const std::string bin = root + "bin/";
    ASSERT_TRUE(CreateDirectories(bin));
    // Each argument goes on its own line, so a target split in two would show as two lines. The
    // list is written under another name and then renamed, so the waiting test never reads half of
    // it.
    Write(bin + "xdg-open", "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                            "mv \"$0.tmp\" \"$0.args\"\n");
    QFile::setPermissions(QString::fromStdString(bin + "xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ScopedEnv path("PATH", bin + ":" + qgetenv("PATH").toStdString());

    struct Case {
        std::string target, argument;
    };
    // Spaces and shell signs must arrive untouched. A target that starts with a dash gets "./" in
    // front, so the opener cannot take it for an option.
    const Case cases[] = {
        {root + "a b;$(touch pwned)&.mp3", root + "a b;$(touch pwned)&.mp3"},
        {"http://127.0.0.1/a?b=1&c='2'", "http://127.0.0.1/a?b=1&c='2'"},
        {"--help", "./--help"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OpenWithShell(c.target)) << c.target;
        ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(bin + "xdg-open.args"); }, 5000));
        EXPECT_EQ(Read(bin + "xdg-open.args"), c.argument + "\n");
        // Removed so that the next round waits for its own list and does not find this one.
        DeleteFile(bin + "xdg-open.args");
    }
    EXPECT_FALSE(FileExists(root + "pwned"));
}

TEST(Files, TempDirectoryAndMountPoints) {
    const std::string temp = TempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(DirectoryExists(temp));

    // Whatever the machine mounts (a chroot may list nothing): the root comes first, once.
    const std::vector<std::string> roots = MountPoints();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), "/");
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "/"), 1);
    for (const std::string& r : roots)
        EXPECT_EQ(r.back(), '/') << r;
}
