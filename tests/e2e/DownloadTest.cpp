// Downloads between real headless nodes on 127.0.0.2, .3 and .4: a file from two sources at
// once, a download resumed after SIGKILL from its cache files, a lying source that joins
// late, and cancelling.
#include "FreePort.h"
#include "NodeProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
constexpr qint64 FileSize = 40 * 1024 * 1024;
// Pieces of 1 MB, the smallest: a source serves about one piece in 20 s while nothing is
// downloaded from it, so a file from one source stays small.
constexpr qint64 SmallSize = 6 * 1024 * 1024;

// Random bytes from a seed; two seeds give contents that share no 1024-byte window.
void WriteRandomFile(const QString& path, quint32 seed, qint64 size = FileSize) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QRandomGenerator random(seed);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        ASSERT_EQ(f.write(chunk), chunk.size());
    }
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

int Connected(const NodeProcess& node) {
    int count = 0;
    for (const QJsonValue& c : Items(node.Command({"connections"})))
        count += c.toObject().value("state").toString() == "Connected";
    return count;
}

double Uploaded(const NodeProcess& node, const QString& name) {
    return ByName(Items(node.Command({"library"})), name).value("uploadedBytes").toDouble();
}

QStringList CacheFiles(const NodeProcess& node) {
    return QDir(node.Home() + "/Cache").entryList(QDir::Files);
}

// The bytes in the node's cache once they reach `least`, looked at every half millisecond:
// at link speed a whole file takes a fraction of a second. Less when the time ran out.
double WaitForCacheBytes(const NodeProcess& node, double least, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    double bytes = 0;
    while (bytes < least && waited.elapsed() < timeoutMs) {
        bytes = 0;
        for (const QFileInfo& file : QDir(node.Home() + "/Cache").entryInfoList(QDir::Files))
            bytes += double(file.size());
        QThread::usleep(500);
    }
    return bytes;
}

// Three nodes on one port with addresses of their own; .4 downloads.
class DownloadTest : public ::testing::Test {
protected:
    NodeProcess& Node(const QString& address, QStringList seeds = {}) {
        QStringList args{"--bind", address, "--port", port_};
        for (const QString& seed : seeds)
            args << "--node" << seed + ":" + port_;
        nodes_.push_back(std::make_unique<NodeProcess>(dir_.path() + "/" + address, args));
        return *nodes_.back();
    }

    // Shares a directory holding one file and waits until the library lists it.
    void Share(NodeProcess& node, const QString& directory, const QString& name) {
        const QJsonObject added = node.Command({"add-share", directory});
        ASSERT_TRUE(added.value("ok").toBool()) << QJsonDocument(added).toJson().toStdString();
        ASSERT_TRUE(PollUntil(
            [&] { return !ByName(Items(node.Command({"library"})), name).isEmpty(); }, 60000))
            << node.Log().toStdString();
    }

    // Searches for the sample's name until a result has this many sources; its number.
    int FindResult(NodeProcess& node, const QString& name, int sources) {
        if (Items(node.Command({"searches"})).isEmpty()) {
            const QJsonObject added = node.Command({"add-search", "--contains", Keyword});
            EXPECT_TRUE(added.value("ok").toBool()) << QJsonDocument(added).toJson().toStdString();
        }
        QJsonArray results;
        const bool found = PollUntil(
            [&] {
                results = Items(node.Command({"results", "1"}));
                return ByName(results, name).value("sources").toArray().size() >= sources;
            },
            60000);
        EXPECT_TRUE(found) << Json(results).toStdString();
        return found ? ByName(results, name).value("id").toInt() : 0;
    }

    // A and B share copies of one file made from the seed; C, seeded with both, is connected
    // to both. They are the first three nodes.
    void StartTwoSourcesAndADownloader(quint32 seed) {
        WriteRandomFile(Original(), seed);
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/shareB"));
        ASSERT_TRUE(QFile::copy(Original(), dir_.path() + "/shareB/" + Name));
        NodeProcess& a = Node("127.0.0.2");
        NodeProcess& b = Node("127.0.0.3");
        ASSERT_TRUE(a.Start()) << a.Log().toStdString();
        ASSERT_TRUE(b.Start()) << b.Log().toStdString();
        Share(a, dir_.path() + "/shareA", Name);
        Share(b, dir_.path() + "/shareB", Name);
        NodeProcess& c = Node("127.0.0.4", BothSources);
        ASSERT_TRUE(c.Start()) << c.Log().toStdString();
        ASSERT_TRUE(PollUntil([&] { return Connected(c) == 2; }, 30000)) << c.Log().toStdString();
    }
    QString Original() const { return dir_.path() + "/shareA/" + Name; }

    // Starts downloading the sample's result of search 1.
    void StartDownload(NodeProcess& node, const QString& name, int sources) {
        const int result = FindResult(node, name, sources);
        ASSERT_GT(result, 0);
        const QJsonObject started = node.Command({"download", "1", QString::number(result)});
        ASSERT_TRUE(started.value("ok").toBool()) << QJsonDocument(started).toJson().toStdString();
        downloadId_ = QString::number(started.value("id").toInt());
    }
    QString downloadId_; // of the download started last

    QJsonObject Download(const NodeProcess& node) const {
        return Items(node.Command({"downloads"})).at(0).toObject();
    }

    bool WaitForRecent(const NodeProcess& node, const QString& name, int timeoutMs) const {
        return PollUntil(
            [&] { return !ByName(Items(node.Command({"recent-downloads"})), name).isEmpty(); },
            timeoutMs);
    }

    // The finished file: in the download directory, in the library and the recent downloads,
    // equal to the original, its cache files gone.
    void ExpectFinished(const NodeProcess& node, const QString& original) const {
        const QJsonObject recent = ByName(Items(node.Command({"recent-downloads"})), Name);
        const qint64 size = QFileInfo(original).size();
        EXPECT_EQ(recent.value("fileSize").toDouble(), double(size));
        EXPECT_TRUE(recent.value("inLibrary").toBool());
        const QString target = QFileInfo(node.Home() + "/Download/" + Name).canonicalFilePath();
        EXPECT_EQ(recent.value("currentFileName").toString(), Name);
        EXPECT_EQ(QFileInfo(recent.value("currentPath").toString()).canonicalFilePath(),
                  QFileInfo(node.Home() + "/Download").canonicalFilePath());
        EXPECT_EQ(QFileInfo(target).size(), size);
        EXPECT_TRUE(Digest(target) == Digest(original)) << "the file equals the original";
        const QJsonObject inLibrary = ByName(Items(node.Command({"library"})), Name);
        EXPECT_EQ(QFileInfo(inLibrary.value("path").toString()).canonicalFilePath(), target)
            << inLibrary.value("path").toString().toStdString();
        EXPECT_TRUE(PollUntil([&] { return CacheFiles(node).isEmpty(); }, 10000))
            << CacheFiles(node).join(",").toStdString();
        EXPECT_TRUE(Items(node.Command({"downloads"})).isEmpty() ||
                    Items(node.Command({"downloads"})).at(0).toObject().value("state").toInt() ==
                        3);
    }

    const QString Keyword = "dltestsample";
    const QStringList BothSources{"127.0.0.2", "127.0.0.3"};
    const QString Name = "dltestsample track.mp3";
    QTemporaryDir dir_;
    // free on every address: the nodes listen on addresses of their own
    const QString port_ = QString::number(FreePort(QHostAddress::Any));
    std::vector<std::unique_ptr<NodeProcess>> nodes_;
};

TEST_F(DownloadTest, FromTwoSourcesAtOnceToAByteIdenticalFile) {
    ASSERT_NO_FATAL_FAILURE(StartTwoSourcesAndADownloader(1));
    const QString original = Original();
    NodeProcess& a = *nodes_[0];
    NodeProcess& b = *nodes_[1];
    NodeProcess& c = *nodes_[2];

    StartDownload(c, Name, 2);
    EXPECT_EQ(Download(c).value("fileSize").toDouble(), double(FileSize));

    // Both sources deliver: each of them uploads a share of the file while it runs.
    ASSERT_TRUE(PollUntil([&] { return Uploaded(a, Name) > 0 && Uploaded(b, Name) > 0; }, 300000))
        << Json(Items(c.Command({"download-sources", downloadId_}))).toStdString();
    ASSERT_TRUE(WaitForRecent(c, Name, 420000))
        << Json(Items(c.Command({"downloads"}))).toStdString() << c.Log().toStdString();

    ExpectFinished(c, original);
    // What the sources count as uploaded is what the downloader kept, and little more: each
    // connection that ended early left at most its socket buffers behind.
    const double uploaded = Uploaded(a, Name) + Uploaded(b, Name);
    EXPECT_GE(uploaded, double(FileSize));
    EXPECT_LE(uploaded, FileSize * 1.25) << uploaded / FileSize << " times the file";
    EXPECT_EQ(c.Quit(), 0);
    EXPECT_TRUE(c.Log().contains("Download complete")) << c.Log().toStdString();
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
}

TEST_F(DownloadTest, KilledInTheMiddleItResumesFromItsCacheFiles) {
    ASSERT_NO_FATAL_FAILURE(StartTwoSourcesAndADownloader(3));
    const QString original = Original();
    NodeProcess& a = *nodes_[0];
    NodeProcess& b = *nodes_[1];
    NodeProcess& c = *nodes_[2];
    // Never quit before the kill: the data file holds the download from its start on.
    StartDownload(c, Name, 2);

    // Killed once a fifth of the file is in its cache.
    const double before = WaitForCacheBytes(c, 0.2 * FileSize, 420000);
    c.Kill();
    ASSERT_GE(before, 0.2 * FileSize) << "the download did not start";
    const QStringList pieces = CacheFiles(c);
    EXPECT_FALSE(pieces.isEmpty());

    NodeProcess& again = Node("127.0.0.4", BothSources);
    ASSERT_TRUE(again.Start()) << again.Log().toStdString();
    const QJsonArray resumed = Items(again.Command({"downloads"}));
    ASSERT_EQ(resumed.size(), 1) << pieces.join(",").toStdString();
    const double afterRestart = resumed.at(0).toObject().value("downloaded").toDouble();
    // What the killed node had counted, less the pieces that were still arriving.
    EXPECT_GE(afterRestart, before - 2 * FileSize / 10)
        << "before " << before << ", after restart " << afterRestart;
    EXPECT_GT(afterRestart, 0);
    ASSERT_TRUE(WaitForRecent(again, Name, 420000))
        << Json(Items(again.Command({"downloads"}))).toStdString() << again.Log().toStdString();
    ExpectFinished(again, original);

    // Finished and killed at once, it is not fetched a second time.
    again.Kill();
    NodeProcess& last = Node("127.0.0.4", BothSources);
    ASSERT_TRUE(last.Start()) << last.Log().toStdString();
    EXPECT_TRUE(Items(last.Command({"downloads"})).isEmpty());
    EXPECT_EQ(last.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
}

TEST_F(DownloadTest, KilledRightAfterTheStartItComesBackWithItsSources) {
    ASSERT_NO_FATAL_FAILURE(StartTwoSourcesAndADownloader(5));
    NodeProcess& a = *nodes_[0];
    NodeProcess& b = *nodes_[1];
    NodeProcess& c = *nodes_[2];
    StartDownload(c, Name, 2);
    c.Kill();
    // Without the sources' nodes and without the search, the sources can only come from the
    // data file written when the download was added.
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
    NodeProcess& again = Node("127.0.0.4");
    ASSERT_TRUE(again.Start()) << again.Log().toStdString();
    const QJsonArray sources = Items(again.Command({"download-sources", downloadId_}));
    EXPECT_EQ(sources.size(), 2) << Json(sources).toStdString();
    EXPECT_EQ(again.Quit(), 0);
}

TEST_F(DownloadTest, ALyingSourceThatJoinsLateIsProbedAndMarkedBad) {
    const QString good = dir_.path() + "/shareA/" + Name;
    WriteRandomFile(good, 5, SmallSize);
    const QString lie = dir_.path() + "/shareB/" + Name;
    WriteRandomFile(lie, 6, SmallSize);
    NodeProcess& a = Node("127.0.0.2");
    NodeProcess& b = Node("127.0.0.3");
    ASSERT_TRUE(a.Start()) << a.Log().toStdString();
    ASSERT_TRUE(b.Start()) << b.Log().toStdString();
    Share(a, dir_.path() + "/shareA", Name);
    // A second good source that stops answering once it is known: the piece it was given
    // stays missing while the liar joins, where a stream from .2 alone would end the download
    // at once.
    ASSERT_TRUE(QDir().mkpath(dir_.path() + "/shareD"));
    ASSERT_TRUE(QFile::copy(good, dir_.path() + "/shareD/" + Name));
    NodeProcess& d = Node("127.0.0.5");
    ASSERT_TRUE(d.Start()) << d.Log().toStdString();
    Share(d, dir_.path() + "/shareD", Name);
    NodeProcess& c = Node("127.0.0.4", {"127.0.0.2", "127.0.0.5"});
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    ASSERT_TRUE(PollUntil([&] { return Connected(c) == 2; }, 30000)) << c.Log().toStdString();
    ASSERT_GT(FindResult(c, Name, 2), 0);
    d.Freeze();
    StartDownload(c, Name, 2);
    // The first piece becomes the confirmed data.
    ASSERT_TRUE(PollUntil(
        [&] { return Download(c).value("downloaded").toDouble() >= SmallSize / 6; }, 60000));

    // .3 shares its copy and meets .4 only now, so that .4's source queries reach it.
    Share(b, dir_.path() + "/shareB", Name);
    ASSERT_TRUE(b.Command({"add-node", "127.0.0.4:" + port_}).value("ok").toBool());
    QJsonObject liar;
    bool blockFetchFromLiar = false;
    const auto watchLiar = [&] {
        for (const QJsonValue& v : Items(c.Command({"download-sources", downloadId_})))
            if (v.toObject().value("address").toString() == "127.0.0.3") {
                liar = v.toObject();
                blockFetchFromLiar |= liar.value("connectionKind").toInt() == 1;
            }
    };
    ASSERT_TRUE(PollUntil(
        [&] {
            watchLiar();
            return !liar.isEmpty();
        },
        60000))
        << "the liar becomes a source: " << Json(Items(c.Command({"downloads"}))).toStdString();
    EXPECT_TRUE(PollUntil(
        [&] {
            watchLiar();
            return liar.value("quality").toInt() == 2;
        },
        60000))
        << Json(Items(c.Command({"download-sources", downloadId_}))).toStdString();
    d.Thaw();
    ASSERT_TRUE(PollUntil(
        [&] {
            watchLiar();
            return !ByName(Items(c.Command({"recent-downloads"})), Name).isEmpty();
        },
        420000))
        << Json(Items(c.Command({"downloads"}))).toStdString()
        << Json(Items(c.Command({"download-sources", downloadId_}))).toStdString()
        << CacheFiles(c).join(",").toStdString();
    EXPECT_FALSE(blockFetchFromLiar);
    ExpectFinished(c, good);
    EXPECT_EQ(c.Quit(), 0);
    EXPECT_EQ(d.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
}

TEST_F(DownloadTest, CancelRemovesTheDownloadAndItsCacheFilesAlsoAcrossARestart) {
    const QString other = "dltestsample other.mp3";
    WriteRandomFile(dir_.path() + "/shareA/" + Name, 7);
    WriteRandomFile(dir_.path() + "/shareA/" + other, 8);
    NodeProcess& a = Node("127.0.0.2");
    ASSERT_TRUE(a.Start()) << a.Log().toStdString();
    Share(a, dir_.path() + "/shareA", other);
    ASSERT_TRUE(
        PollUntil([&] { return !ByName(Items(a.Command({"library"})), Name).isEmpty(); }, 60000));
    NodeProcess& c = Node("127.0.0.4", {"127.0.0.2"});
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    ASSERT_TRUE(PollUntil([&] { return Connected(c) == 1; }, 30000)) << c.Log().toStdString();

    // The source is held once the first bytes are in, so that the cancel comes mid-way.
    StartDownload(c, Name, 1);
    ASSERT_GT(WaitForCacheBytes(c, 1, 60000), 0);
    a.Freeze();
    ASSERT_TRUE(c.Command({"cancel", downloadId_}).value("ok").toBool());
    EXPECT_TRUE(PollUntil([&] { return Items(c.Command({"downloads"})).isEmpty(); }, 30000))
        << Json(Items(c.Command({"downloads"}))).toStdString();
    EXPECT_TRUE(PollUntil([&] { return CacheFiles(c).isEmpty(); }, 10000))
        << CacheFiles(c).join(",").toStdString();
    a.Thaw();

    // Cancelled and quit at once, the download is most often saved as cancelling; either way
    // neither it nor its pieces come back.
    StartDownload(c, other, 1);
    ASSERT_GT(WaitForCacheBytes(c, 1, 60000), 0);
    a.Freeze();
    ASSERT_TRUE(c.Command({"cancel", downloadId_}).value("ok").toBool());
    a.Thaw();
    const QJsonArray cancelling = Items(c.Command({"downloads"}));
    EXPECT_TRUE(cancelling.isEmpty() || cancelling.at(0).toObject().value("state").toInt() == 1)
        << Json(cancelling).toStdString();
    EXPECT_EQ(c.Quit(), 0);
    NodeProcess& again = Node("127.0.0.4", {"127.0.0.2"});
    ASSERT_TRUE(again.Start()) << again.Log().toStdString();
    EXPECT_TRUE(Items(again.Command({"downloads"})).isEmpty())
        << Json(Items(again.Command({"downloads"}))).toStdString();
    EXPECT_TRUE(PollUntil([&] { return CacheFiles(again).isEmpty(); }, 10000))
        << CacheFiles(again).join(",").toStdString();
    EXPECT_EQ(again.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
}
} // namespace
