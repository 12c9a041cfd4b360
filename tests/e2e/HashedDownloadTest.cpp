// Downloads checked against the content hash between real nodes on 127.0.0.12, .13 and .14.
// A lying first source: the honest node's hit gives the download its SHA-1, a lying copy of
// the same name and size is the first and, for a while, the only source that answers; the
// wrong file never completes and the log says why; once the honest node is back, the
// download ends with its copy and the liar is marked bad. And a hashed download from two
// honest copies that is killed in the middle resumes and is checked at its end.
#include "NodeProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {
// Pieces of 1 MB, the smallest.
constexpr qint64 FileSize = 2 * 1024 * 1024;
constexpr qint64 ResumedSize = 4 * 1024 * 1024;

void WriteRandomFile(const QString& path, quint32 seed, qint64 size = FileSize) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject ByField(const QJsonArray& items, const QString& field, const QString& value) {
    for (const QJsonValue& v : items)
        if (v.toObject().value(field).toString() == value) return v.toObject();
    return {};
}

class HashedDownloadTest : public ::testing::Test {
protected:
    NodeProcess& Node(const QString& address, QStringList seeds = {}) {
        QStringList args{"--bind", address, "--port", port_};
        for (const QString& seed : seeds)
            args << "--node" << seed + ":" + port_;
        nodes_.push_back(std::make_unique<NodeProcess>(dir_.path() + "/" + address, args));
        return *nodes_.back();
    }

    // Shares the directory of one file and waits until the library lists it with its hash.
    QString ShareHashed(NodeProcess& node, const QString& directory) {
        const QJsonObject added = node.Command({"add-share", directory});
        EXPECT_TRUE(added.value("ok").toBool()) << QJsonDocument(added).toJson().toStdString();
        QString hash;
        EXPECT_TRUE(PollUntil(
            [&] {
                hash = ByField(Items(node.Command({"library"})), "fileName", Name)
                           .value("hash")
                           .toString();
                return !hash.isEmpty();
            },
            60000))
            << node.Log().toStdString();
        EXPECT_EQ(node.Command({"status"}).value("filesWaitingForHash").toInt(-1), 0);
        return hash;
    }

    // Searches until the downloader has the file's result; the result.
    QJsonObject FindResult(NodeProcess& node) {
        EXPECT_TRUE(node.Command({"add-search", "--contains", "lyingsample"}).value("ok").toBool());
        QJsonObject result;
        EXPECT_TRUE(PollUntil(
            [&] {
                result = ByField(Items(node.Command({"results", "1"})), "fileName", Name);
                return !result.isEmpty();
            },
            60000))
            << node.Log().toStdString();
        return result;
    }

    // The id of the one download of the node.
    static QString DownloadId(const NodeProcess& node) {
        return QString::number(
            Items(node.Command({"downloads"})).at(0).toObject().value("id").toInt());
    }

    QJsonObject Source(NodeProcess& node, const QString& address) {
        return ByField(Items(node.Command({"download-sources", DownloadId(node)})), "address",
                       address);
    }

    const QString Name = "lyingsample tune.mp3";
    const QString Honest = "127.0.0.12", Liar = "127.0.0.13", Downloader = "127.0.0.14";
    QTemporaryDir dir_;
    const QString port_ = QString::number(14000 + getpid() % 1000 * 3);
    std::vector<std::unique_ptr<NodeProcess>> nodes_;
};
} // namespace

TEST_F(HashedDownloadTest, TheHashExposesALyingFirstSourceAndTheHonestCopyWins) {
    const QString good = dir_.path() + "/honest/" + Name;
    const QString lie = dir_.path() + "/liar/" + Name;
    ASSERT_NO_FATAL_FAILURE(WriteRandomFile(good, 21));
    ASSERT_NO_FATAL_FAILURE(WriteRandomFile(lie, 22));

    // The honest node's hit: the result carries its hash.
    NodeProcess* honest = &Node(Honest);
    ASSERT_TRUE(honest->Start()) << honest->Log().toStdString();
    const QString hash = ShareHashed(*honest, dir_.path() + "/honest");
    NodeProcess& c = Node(Downloader, {Honest});
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    const QJsonObject result = FindResult(c);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(result.value("hash").toString(), hash);

    // The honest node goes before the download starts; the liar comes in its place.
    EXPECT_EQ(honest->Quit(), 0);
    ASSERT_TRUE(c.Command({"download", "1", QString::number(result.value("id").toInt())})
                    .value("ok")
                    .toBool());
    NodeProcess& liar = Node(Liar);
    ASSERT_TRUE(liar.Start()) << liar.Log().toStdString();
    const QString lieHash = ShareHashed(liar, dir_.path() + "/liar");
    EXPECT_NE(lieHash, hash);
    ASSERT_TRUE(liar.Command({"add-node", Downloader + ":" + port_}).value("ok").toBool());

    // The liar delivers the whole file; it does not match and never becomes complete.
    ASSERT_TRUE(
        PollUntil([&] { return c.Log().contains("does not match its hash " + hash); }, 300000))
        << Json(Items(c.Command({"download-sources", DownloadId(c)}))).toStdString()
        << c.Log().toStdString();
    EXPECT_EQ(Source(c, Liar).value("quality").toInt(), 2);
    EXPECT_EQ(Source(c, Liar).value("hash").toString(), lieHash);
    EXPECT_EQ(Source(c, Honest).value("hash").toString(), hash);
    EXPECT_FALSE(c.Log().contains("Download complete"));
    EXPECT_TRUE(Items(c.Command({"recent-downloads"})).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(c.Home() + "/Download/" + Name));
    EXPECT_EQ(Items(c.Command({"downloads"})).at(0).toObject().value("state").toInt(), 0);

    // Back again, the honest node serves the file the download was looking for.
    honest = &Node(Honest);
    ASSERT_TRUE(honest->Start()) << honest->Log().toStdString();
    ASSERT_TRUE(
        PollUntil([&] { return !Items(c.Command({"recent-downloads"})).isEmpty(); }, 300000))
        << Json(Items(c.Command({"download-sources", DownloadId(c)}))).toStdString()
        << c.Log().toStdString();
    EXPECT_TRUE(Contents(c.Home() + "/Download/" + Name) == Contents(good));
    EXPECT_EQ(ByField(Items(c.Command({"library"})), "fileName", Name).value("hash").toString(),
              hash);
    EXPECT_EQ(Source(c, Liar).value("quality").toInt(), 2) << "the liar stays bad";
    EXPECT_EQ(c.Quit(), 0);
    EXPECT_EQ(liar.Quit(), 0);
    EXPECT_EQ(honest->Quit(), 0);
}

TEST_F(HashedDownloadTest, KilledInTheMiddleItResumesAndIsCheckedAtTheEnd) {
    const QString original = dir_.path() + "/honest/" + Name;
    ASSERT_NO_FATAL_FAILURE(WriteRandomFile(original, 23, ResumedSize));
    ASSERT_TRUE(QDir().mkpath(dir_.path() + "/copy"));
    ASSERT_TRUE(QFile::copy(original, dir_.path() + "/copy/" + Name));
    NodeProcess& a = Node(Honest);
    NodeProcess& d = Node(Liar); // here an honest second copy
    ASSERT_TRUE(a.Start()) << a.Log().toStdString();
    ASSERT_TRUE(d.Start()) << d.Log().toStdString();
    const QString hash = ShareHashed(a, dir_.path() + "/honest");
    EXPECT_EQ(ShareHashed(d, dir_.path() + "/copy"), hash);
    NodeProcess& c = Node(Downloader, {Honest, Liar});
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    QJsonObject result;
    ASSERT_TRUE(c.Command({"add-search", "--contains", "lyingsample"}).value("ok").toBool());
    ASSERT_TRUE(PollUntil(
        [&] {
            result = ByField(Items(c.Command({"results", "1"})), "fileName", Name);
            return result.value("sources").toArray().size() == 2;
        },
        60000))
        << Json(Items(c.Command({"results", "1"}))).toStdString();
    ASSERT_EQ(result.value("hash").toString(), hash);
    // The second copy stops answering: the piece it is given stays missing while the first
    // copy delivers the rest, so that the download is caught in the middle.
    d.Freeze();
    ASSERT_TRUE(c.Command({"download", "1", QString::number(result.value("id").toInt())})
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(PollUntil(
        [&] {
            const double downloaded =
                Items(c.Command({"downloads"})).at(0).toObject().value("downloaded").toDouble();
            return downloaded >= ResumedSize / 2 && downloaded < ResumedSize;
        },
        300000))
        << Json(Items(c.Command({"downloads"}))).toStdString();
    c.Kill();

    NodeProcess& again = Node(Downloader, {Honest});
    ASSERT_TRUE(again.Start()) << again.Log().toStdString();
    EXPECT_EQ(Items(again.Command({"downloads"})).at(0).toObject().value("hash").toString(), hash);
    ASSERT_TRUE(
        PollUntil([&] { return !Items(again.Command({"recent-downloads"})).isEmpty(); }, 420000))
        << Json(Items(again.Command({"downloads"}))).toStdString() << again.Log().toStdString();
    EXPECT_TRUE(Contents(again.Home() + "/Download/" + Name) == Contents(original));
    EXPECT_EQ(ByField(Items(again.Command({"library"})), "fileName", Name).value("hash").toString(),
              hash);
    EXPECT_EQ(again.Quit(), 0);
    EXPECT_FALSE(again.Log().contains("does not match")) << again.Log().toStdString();
    d.Thaw();
    EXPECT_EQ(d.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
}
