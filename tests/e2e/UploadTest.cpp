// A real node serving its library over HTTP to curl.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
struct Fetched {
    int exitCode = -1;
    QByteArray body;
};

Fetched Curl(const QString& url, const QStringList& extra = {}) {
    QProcess curl;
    curl.start("curl", QStringList{"-s", "--max-time", "20"} + extra + QStringList{url});
    curl.waitForFinished(30000);
    return {curl.exitCode(), curl.readAllStandardOutput()};
}

QJsonObject LibraryEntry(const NodeProcess& node, const QString& name) {
    for (const QJsonValue& v : node.Command({"library"}).value("items").toArray())
        if (v.toObject().value("fileName").toString() == name) return v.toObject();
    return {};
}
} // namespace

TEST(Upload, CurlFetchesWholeFilesAndRangesAndEveryByteIsCounted) {
    QTemporaryDir dir;
    QByteArray content(300000, '\0');
    for (char& c : content)
        c = char(QRandomGenerator::global()->bounded(256));
    QDir().mkpath(dir.path() + "/share");
    QFile file(dir.path() + "/share/song.mp3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const QString port = "26600";
    NodeProcess node(dir.path() + "/home", {"--bind", "127.0.0.7", "--port", port});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    ASSERT_TRUE(node.Command({"add-share", dir.path() + "/share"}).value("ok").toBool());
    // A file enters the library once it has rested for a few seconds.
    QDeadlineTimer deadline(60000);
    while (LibraryEntry(node, "song.mp3").isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    const QJsonObject entry = LibraryEntry(node, "song.mp3");
    ASSERT_FALSE(entry.isEmpty());
    const QString base = "http://127.0.0.7:" + port + "/get/";
    const QString url = base + QString::number(entry.value("fileIndex").toInt()) + "/song.mp3";

    // The first request meets a meter with nothing sent yet. The bandwidth rule measures
    // rates, which a slow machine spreads over more of its time, so the later requests come
    // from a peer of network status 6, above that of a node that has run for minutes only,
    // which the rule always admits (a busy answer would hide the not-found ones too).
    EXPECT_EQ(Curl(url).body, content);
    const QStringList higherPeer{"-A", "Vandrel 3.3.6"};
    EXPECT_EQ(Curl(url, higherPeer + QStringList{"-H", "Range: bytes=500-"}).body,
              content.mid(500));
    EXPECT_EQ(Curl(url, higherPeer + QStringList{"-H", "Range: bytes=0-99"}).body,
              content.left(100));
    const Fetched unknown = Curl(base + "99999/song.mp3", higherPeer + QStringList{"-i"});
    EXPECT_TRUE(unknown.body.startsWith("HTTP/1.1 404 NOT FOUND")) << unknown.body.toStdString();
    const Fetched wrongName =
        Curl(base + QString::number(entry.value("fileIndex").toInt()) + "/other.mp3",
             higherPeer + QStringList{"-i"});
    EXPECT_TRUE(wrongName.body.startsWith("HTTP/1.1 404")) << wrongName.body.toStdString();
    const Fetched outside =
        Curl(base + "1/..%2F..%2Fhome%2FVandrel.Dat", higherPeer + QStringList{"-i"});
    EXPECT_FALSE(outside.body.contains("200 OK")) << "nothing outside the library is served";

    const double expected = double(content.size()) * 2 - 500 + 100;
    deadline.setRemainingTime(20000);
    while (LibraryEntry(node, "song.mp3").value("uploadedBytes").toDouble() < expected &&
           !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(LibraryEntry(node, "song.mp3").value("uploadedBytes").toDouble(), expected);
    EXPECT_FALSE(node.Command({"upload-chart"}).value("items").toArray().isEmpty());
    const QJsonObject uploads = node.Command({"uploads"});
    EXPECT_TRUE(uploads.contains("items"));
    const QJsonObject answers = uploads.value("answers").toObject();
    EXPECT_EQ(answers.value("admitted").toInt(), 3);
    EXPECT_EQ(answers.value("notFound").toInt(), 3);
    EXPECT_EQ(answers.value("busyBandwidthSpent").toInt(), 0);
    EXPECT_EQ(node.Quit(), 0);
}
