// Shares and the file library of a real node, driven by control commands.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Shares a directory of visible, hidden, nested and empty files with a real node, and polls the
// library by control command until it holds the expected names. The disk is then changed under the
// running node, and a second node on the same home shows what was kept. WaitFor carries the steps
// that take time: it tests every 50 ms and once more after the deadline, so a condition that turns
// true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

// A failed ASSERT leaves this helper alone: the test is marked failed, but the caller runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sorted, so that the lists compared with it must be in sorted order too, whatever order the node
// answers in.
QStringList LibraryNames(const NodeProcess& node) {
    QStringList names;
    for (const QJsonValue& v : node.Command({"library"}).value("items").toArray())
        names << v.toObject().value("fileName").toString();
    names.sort();
    return names;
}
} // namespace

TEST(Sharing, SharedDirectoryReachesTheLibraryAndFollowsTheDisk) {
    QTemporaryDir dir;
    const QString music = dir.path() + "/music";
    Write(music + "/one.mp3", QByteArray(1000, 'a'));
    Write(music + "/sub/two.ogg", QByteArray(2000, 'b'));
    Write(music + "/.hidden.txt", QByteArray(10, 'c'));
    Write(music + "/.cache/skipped.bin", QByteArray(10, 'd'));
    Write(music + "/empty.txt", QByteArray());

    NodeProcess node(dir.path() + "/home");
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    const QJsonObject added = node.Command({"add-share", music});
    ASSERT_TRUE(added.value("ok").toBool()) << QJsonDocument(added).toJson().toStdString();
    EXPECT_EQ(added.value("id").toInt(), 2) << "after the download directory";

    // A hidden file is listed, but neither the content of a hidden directory nor an empty file.
    const QStringList expected{".hidden.txt", "one.mp3", "two.ogg"};
    EXPECT_TRUE(WaitFor([&] { return LibraryNames(node) == expected; }))
        << LibraryNames(node).join(",").toStdString();

    EXPECT_TRUE(node.Command({"add-share", music})
                    .value("error")
                    .toString()
                    .startsWith("You already share this"));
    // Share 1 exists without being added, which is why the added one got id 2.
    EXPECT_TRUE(node.Command({"remove-share", "1"}).contains("error")) << "the default share";
    EXPECT_TRUE(node.Command({"add-share", "relative/path"}).contains("error"));

    Write(music + "/three.flac", QByteArray(3000, 'e'));
    QFile::remove(music + "/one.mp3");
    const QStringList later{".hidden.txt", "three.flac", "two.ogg"};
    EXPECT_TRUE(WaitFor([&] { return LibraryNames(node) == later; }, 60000))
        << LibraryNames(node).join(",").toStdString();

    EXPECT_EQ(node.Command({"file-types"}).value("items").toArray().size(), 7);
    EXPECT_EQ(node.Command({"stealth", "on"}).value("stealthMode").toBool(), true);
    EXPECT_EQ(node.Quit(), 0);

    NodeProcess again(node.Home());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Command({"stealth"}).value("stealthMode").toBool(), true);
    // No waiting here: the library must be complete as soon as the restarted node answers.
    EXPECT_EQ(LibraryNames(again), later);
    EXPECT_EQ(again.Command({"remove-share", "2"}).value("ok").toBool(), true);
    EXPECT_TRUE(WaitFor([&] { return LibraryNames(again).isEmpty(); }));
    EXPECT_EQ(again.Quit(), 0);
}
