// Install_Vandrel, then Uninstall_Vandrel, in a directory whose name holds blanks: the
// installation's files, menu entries and shortcut go; the user's files stay, and so does
// everything in the cache directory that is not a cache file.
#include "uninstall/Sandbox.h"

#include <gtest/gtest.h>

namespace {
// Paths relative to the installation directory; each is expected after installing and must be gone
// after uninstalling.
const QStringList TableFiles = {"Vandrel",
                                "Uninstall_Vandrel",
                                "upgrade-keys.pub",
                                "data/remote-settings.json",
                                "data/remote-settings.txt",
                                "data/vorp-keys.txt"};
const QStringList MenuEntries = {"Vandrel.desktop", "Uninstall Vandrel.desktop",
                                 "Vandrel Help.desktop"};

TEST(InstallUninstall, InADirectoryWithBlanks) {
    Sandbox box;
    // Two blanks in a row, so a path that is split at blanks or has them collapsed no longer
    // matches.
    const QString dir = box.Path("/Program Files/Vandrel  and more/");
    const Sandbox::Run install = box.Execute(BuildDir() + "/bin/Install_Vandrel", {dir});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    for (const QString& f : TableFiles + QStringList{"Vandrel.Bak"})
        EXPECT_TRUE(QFile::exists(dir + f)) << f.toStdString();
    for (const QString& e : MenuEntries)
        EXPECT_TRUE(QFile::exists(box.Menu() + e)) << e.toStdString();
    EXPECT_TRUE(QFile::exists(box.Desktop() + "Vandrel.desktop"));
    QFile entry(box.Menu() + "Vandrel.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The path must be quoted, since an unquoted Exec value is split into arguments at its blanks.
    EXPECT_TRUE(entry.readAll().contains(("Exec=\"" + dir + "Vandrel\"").toUtf8()));

    // The user pointed the cache directory at a folder of their own.
    const QString stuff = box.Path("/home/Stuff/");
    // Names that count as cache files, one of them without numbers; these must go.
    const QStringList cacheFiles = {"000007-0000000000.VCF",
                                    "000007-0000000000-0000000000000000000A.VCV",
                                    "000007-0000000000-0000000000000000000A.GET", "RMS.VSF"};
    // Near misses that must stay: a cache name with a further ending, a cache ending without the
    // numbers, and a proper cache name one folder down.
    const QStringList ownFiles = {"notes.txt", "000007-0000000000.VCF.bak", "holiday.VCF",
                                  "sub/000007-0000000000.VCF"};
    for (const QString& f : cacheFiles + ownFiles)
        WriteBytes(stuff + f, "x");
    // A download inside the installation directory, so removing that directory as a whole would
    // lose a user's file.
    WriteBytes(dir + "Download/song.mp3", "music");
    WriteBytes(dir + "Vandrel.ids", "searches : 1\n");
    WriteBytes(box.Path("/home/Music/shared.mp3"), "music");
    // The data file is what ties the uninstaller to the cache folder, which lies outside the
    // installation. It has to be written before the uninstaller runs.
    ASSERT_TRUE(WriteDataFile(dir + "Vandrel.Dat", [&](TDataVandrel& root) {
        root.CacheDir = stuff.toStdString();
        root.DownloadDir = (dir + "Download/").toStdString();
    }));

    const Sandbox::Run uninstall = box.Execute(dir + "Uninstall_Vandrel", {"--yes"});
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    // The remover waits for the launcher to end, then deletes.
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(box.Desktop() + "Vandrel.desktop"); }, 60000));
    // The shortcut is the last thing to go, so once it is missing these checks cannot run ahead of
    // the remover.
    for (const QString& f : TableFiles + QStringList{"Vandrel.Dat", "Vandrel.Bak", "Vandrel.ids"})
        EXPECT_FALSE(QFile::exists(dir + f)) << f.toStdString();
    // The menu folder itself must go, not just the entries in it.
    EXPECT_FALSE(QFileInfo::exists(box.Menu()));
    for (const QString& f : cacheFiles)
        EXPECT_FALSE(QFile::exists(stuff + f)) << f.toStdString();
    for (const QString& f : ownFiles)
        EXPECT_TRUE(QFile::exists(stuff + f)) << f.toStdString();
    EXPECT_TRUE(QFile::exists(dir + "Download/song.mp3"));
    EXPECT_TRUE(QFile::exists(box.Path("/home/Music/shared.mp3")));
}

TEST(InstallUninstall, WithoutDataFileOrMenuFolderTheRestGoesAllTheSame) {
    Sandbox box;
    const QString dir = box.Path("/opt/Vandrel/");
    ASSERT_EQ(box.Execute(BuildDir() + "/bin/Install_Vandrel", {dir}).exitCode, 0);
    // No Vandrel.Dat is written in this test, and with the backup gone too the uninstaller has no
    // data file to read.
    QFile::remove(dir + "Vandrel.Bak");
    QDir(box.Menu()).removeRecursively();
    ASSERT_EQ(box.Execute(dir + "Uninstall_Vandrel", {"--yes"}).exitCode, 0);
    // The shortcut goes last.
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(box.Desktop() + "Vandrel.desktop"); }, 60000));
    // Nothing of the user's lies in here, unlike in the test above, where the downloaded song
    // remains.
    EXPECT_FALSE(QFileInfo::exists(dir)); // empty, so removed
}
} // namespace
