// The file library of a real node at size: a file that grows while it is shared, and a
// share of many files that fills the library, survives a restart and serves its files.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {
QJsonObject LibraryEntry(const NodeProcess& node, const QString& name) {
    for (const QJsonValue& v : node.Command({"library"}).value("items").toArray())
        if (v.toObject().value("fileName").toString() == name) return v.toObject();
    return {};
}

int LibraryCount(const NodeProcess& node) {
    return node.Command({"status"}).value("counts").toObject().value("library").toInt(-1);
}

// What a peer gets for the file. It names the network status 6, above that of a node that
// has run for minutes only, so the bandwidth rule, which depends on how fast this machine
// sends, admits it.
QByteArray Fetch(const QString& address, const QString& port, const QJsonObject& entry,
                 bool withHeaders = false) {
    QProcess curl;
    QStringList args{"-s", "--max-time", "60", "-A", "Vandrel 3.3.6"};
    if (withHeaders) args << "-i";
    args << "http://" + address + ":" + port + "/get/" +
                QString::number(entry.value("fileIndex").toInt()) + "/" +
                QUrl::toPercentEncoding(entry.value("fileName").toString());
    curl.start("curl", args);
    curl.waitForFinished(90000);
    return curl.readAllStandardOutput();
}

QByteArray RandomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}
} // namespace

TEST(Library, AFileWrittenInTwoHalvesEndsWithItsFullSizeAndDownloadsWhole) {
    QTemporaryDir dir;
    const QString share = dir.path() + "/share";
    ASSERT_TRUE(QDir().mkpath(share));
    const QByteArray content = RandomBytes(300000);
    QFile file(share + "/growing.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.left(150000));
    file.flush();

    NodeProcess node(dir.path() + "/home", {"--bind", "127.0.0.9"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    ASSERT_TRUE(node.Command({"add-share", share}).value("ok").toBool());
    EXPECT_TRUE(PollUntil(
        [&] { return LibraryEntry(node, "growing.bin").value("fileSize").toInt() == 150000; },
        60000))
        << "the first half, once it rested";

    file.write(content.mid(150000));
    file.close();
    ASSERT_TRUE(PollUntil(
        [&] { return LibraryEntry(node, "growing.bin").value("fileSize").toInt() == 300000; },
        60000))
        << "the library follows the disk";
    const QJsonObject entry = LibraryEntry(node, "growing.bin");
    const QString port = node.Command({"status"}).value("port").toVariant().toString();
    EXPECT_EQ(Fetch("127.0.0.9", port, entry), content);
    EXPECT_EQ(node.Quit(), 0);
}

TEST(Library, TwentyThousandFilesFillTheLibraryRestartAndServeTheirBytes) {
    constexpr int Files = 20000;
    QTemporaryDir dir;
    const std::string tree = dir.path().toStdString() + "/tree";
    // Sparse files that rested long ago: names and sizes, no disk blocks.
    for (int i = 0; i < Files; ++i) {
        const std::string folder = tree + "/folder" + std::to_string(i % 20);
        if (i < 20) std::filesystem::create_directories(folder);
        const std::string path = folder + "/track " + std::to_string(i) + ".mp3";
        QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        std::filesystem::resize_file(path, 4096 + std::uintmax_t(i % 61) * 1000);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    }

    NodeProcess node(dir.path() + "/home", {"--bind", "127.0.0.10"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    ASSERT_TRUE(node.Command({"add-share", QString::fromStdString(tree)}).value("ok").toBool());
    ASSERT_TRUE(PollUntil([&] { return LibraryCount(node) == Files; }, 300000))
        << LibraryCount(node);
    EXPECT_EQ(node.Quit(), 0);

    // Gone while the node was down: neither offered nor served after the restart.
    const std::string gone = tree + "/folder3/track 3.mp3";
    std::filesystem::remove(gone);
    NodeProcess again(node.Home(), {"--bind", "127.0.0.10"});
    ASSERT_TRUE(again.Start()) << again.Log().toStdString();
    const QString port = again.Command({"status"}).value("port").toVariant().toString();
    const QJsonObject goneEntry = LibraryEntry(again, "track 3.mp3");
    if (!goneEntry.isEmpty()) {
        EXPECT_TRUE(Fetch("127.0.0.10", port, goneEntry, true).startsWith("HTTP/1.1 404"));
    }
    EXPECT_TRUE(PollUntil([&] { return LibraryCount(again) == Files - 1; }, 60000))
        << LibraryCount(again);

    const QJsonObject entry = LibraryEntry(again, "track 4321.mp3");
    ASSERT_FALSE(entry.isEmpty());
    const QByteArray bytes = Fetch("127.0.0.10", port, entry);
    EXPECT_EQ(bytes.size(), 4096 + 4321 % 61 * 1000);
    EXPECT_EQ(bytes, QByteArray(bytes.size(), '\0')) << "the sparse file reads as zeros";
    EXPECT_EQ(again.Quit(), 0);
}
