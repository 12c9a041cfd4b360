// A real node with standing searches against a test peer on a real socket: the peer
// accepts the node's Gnutella 0.6 connection, waits for the search's query and answers it
// with query hits; the node shows the merged results with their sources, before and after
// a restart. The search commands and their refusals.
#include "NodeProcess.h"

#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {
// Checks the condition at least once, even with a timeout of zero, and once more after the
// deadline. The limit bounds the sleeping, not the condition itself, which may block in a control
// command.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition()) return true;
        QThread::msleep(100);
    }
    return condition();
}

// One Gnutella peer, driven step by step with blocking socket calls.
class TestPeer {
public:
    // Port 0 lets the system pick a free port, so Port() has a meaning only after Listen()
    // succeeded. The tests need it before they start the node, since it goes into the node's
    // arguments.
    bool Listen() { return server_.listen(QHostAddress("127.0.0.1"), 0); }
    quint16 Port() const { return server_.serverPort(); }

    // Accepts the node's connection and completes the 0.6 handshake.
    bool Connect(int timeoutMs) {
        // The blocking wait takes the place of an event loop, which these tests do not run.
        if (!server_.waitForNewConnection(timeoutMs)) return false;
        socket_.reset(server_.nextPendingConnection());
        // The handshake has three blocks, each ending in an empty line: the node's request, the
        // peer's 200 answer and the node's own 200. A failure at any of them returns false and
        // leaves the socket as it is.
        QByteArray block;
        if (!ReadUntil(block, "\r\n\r\n", 10000) || !block.startsWith("GNUTELLA CONNECT/0.6"))
            return false;
        socket_->write("GNUTELLA/0.6 200 OK\r\nUser-Agent: TestPeer/1.0\r\n\r\n");
        // write() only fills Qt's buffer; flush() pushes it out now, as no event loop would do so.
        socket_->flush();
        QByteArray confirm;
        if (!ReadUntil(confirm, "\r\n\r\n", 10000) || !confirm.startsWith("GNUTELLA/0.6 200 OK"))
            return false;
        // What came after the confirmation already belongs to the descriptor stream.
        framer_.Feed(std::string_view(rest_.constData(), size_t(rest_.size())));
        return true;
    }

    // The ID of the first query with this text that the node sends.
    std::optional<TGuid> WaitForQuery(std::string_view text, int timeoutMs) {
        // Complete descriptors are drained before the socket is read, because bytes that came
        // along with the handshake may already hold the query. Waiting for new data first could
        // miss it until the node sends something else.
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (const auto descriptor = framer_.Next()) {
                const auto header = ParseGnuHeader(*descriptor);
                // The node may send other descriptor types on the same stream; these, and headers
                // that do not parse, are dropped. So are queries with another text: a later call
                // for such a text would need the node to send it again.
                if (!header || header->payloadType != GnuQuery) continue;
                const auto query = ParseQueryPayload(descriptor->substr(GnuHeaderSize));
                if (query && query->text == text) return header->id;
            }
            if (deadline.hasExpired() || !socket_) return std::nullopt;
            // The short wait of 200 ms makes the loop return to the deadline check even when the
            // node is silent.
            if (socket_->waitForReadyRead(200)) {
                const QByteArray bytes = socket_->readAll();
                framer_.Feed(std::string_view(bytes.constData(), size_t(bytes.size())));
            }
        }
    }

    void SendHit(const TGuid& queryId, const GnuIp& ip, uint16_t port,
                 std::initializer_list<GnuHitFile> files) {
        const std::vector<GnuHitFile> list(files);
        const TGuid servent{7, 7, 7};
        const std::string payload = BuildQueryHitPayload(port, ip, 400, list, servent);
        const std::string descriptor = BuildDescriptor(queryId, GnuQueryHit, 7, 0, payload);
        // The length is passed explicitly because a descriptor is binary and may contain zero
        // bytes, at which a plain C string would end.
        socket_->write(descriptor.data(), qint64(descriptor.size()));
        socket_->flush();
    }

    void Close() {
        // The socket goes before the server closes, so the node loses its link and finds nobody
        // listening when it dials again.
        socket_.reset();
        server_.close();
    }

private:
    // Reads until marker; what follows it stays in rest_.
    bool ReadUntil(QByteArray& out, const char* marker, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // The search covers all of rest_, not just the new bytes, so a marker split between
            // two reads is found. If "A\r\n\r" is followed by "\nB", the first pass finds nothing;
            // the second puts "A\r\n\r\n" into out and leaves "B" in rest_.
            const qsizetype at = rest_.indexOf(marker);
            if (at >= 0) {
                const qsizetype end = at + qsizetype(qstrlen(marker));
                out = rest_.left(end);
                rest_ = rest_.mid(end);
                return true;
            }
            // Tested after the search, so a marker that arrived with the last read still counts.
            if (deadline.hasExpired()) return false;
            if (socket_->waitForReadyRead(200)) rest_ += socket_->readAll();
        }
    }

    // Must stay declared before socket_: Qt makes an accepted socket a child of its server.
    // Members are destroyed in reverse order, so socket_ deletes the socket first; the other way
    // round it would be deleted twice.
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray rest_;
    // Lives as long as the peer, so a descriptor that has arrived in part is kept from one read to
    // the next.
    GnuDescriptorFramer framer_;
};

// The comparison is exact in case, so "FREE MUSIC.MP3" does not find "Free Music.mp3". With no
// match the object is empty, and the checks that read from it see default values.
QJsonObject FindResult(const QJsonArray& results, const QString& name) {
    for (const QJsonValue& v : results)
        if (v.toObject().value("fileName").toString() == name) return v.toObject();
    return {};
}

// "address:port#index" of every source of a result, in order.
QStringList Sources(const QJsonObject& result) {
    QStringList sources;
    for (const QJsonValue& v : result.value("sources").toArray()) {
        const QJsonObject s = v.toObject();
        sources << s.value("address").toString() + ":" + QString::number(s.value("port").toInt()) +
                       "#" + QString::number(s.value("fileIndex").toInt());
    }
    return sources;
}
} // namespace

// The steps build on one another: the peer listens, the node starts with the peer's port, a search
// is added, and the query that follows supplies the ID for the hits. The second half starts
// another process on the same home to see what was stored.
TEST(Search, QueryHitsOfAPeerBecomeMergedResultsThatSurviveARestart) {
    QTemporaryDir dir;
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    const QString home = dir.path() + "/node";
    const QStringList args{"--bind", "127.0.0.7", "--node",
                           "127.0.0.1:" + QString::number(peer.Port())};
    // Held by pointer so that a second NodeProcess, with other arguments but the same home, can
    // take its place later.
    auto node = std::make_unique<NodeProcess>(home, args);
    ASSERT_TRUE(node->Start()) << node->Log().toStdString();
    const QJsonObject added =
        node->Command({"add-search", "--contains", "free music", "--type", "1", "--not", "demo"});
    ASSERT_TRUE(added.value("ok").toBool()) << added.value("error").toString().toStdString();
    EXPECT_EQ(added.value("id").toInt(), 1);

    ASSERT_TRUE(peer.Connect(30000)) << node->Log().toStdString();
    const std::optional<TGuid> query = peer.WaitForQuery("free music", 30000);
    ASSERT_TRUE(query) << "the search's row reaches the peer as typed";

    const uint32_t size = 3000000;
    // Two of these four files pass the search: the first, and the live recording. The third
    // contains the ignored word "demo", and the last is an .avi, which file type 1 does not take.
    peer.SendHit(*query, {10, 1, 1, 1}, 6346,
                 {{1, size, "Free Music.mp3"},
                  {2, 4000000, "free music live.mp3"},
                  {3, 5000000, "free music demo.mp3"},
                  {4, 6000000, "free music.avi"}});
    // Same size, and a name that differs from the first file's only in case: this must become a
    // second source of that result, not a third result.
    peer.SendHit(*query, {10, 2, 2, 2}, 6347, {{9, size, "FREE MUSIC.MP3"}});

    QJsonArray results;
    // The hits arrive one after the other. After the first there are already two results, but
    // "Free Music.mp3" has one source, so the count of results alone would end the wait too early.
    ASSERT_TRUE(WaitFor([&] {
        results = Items(node->Command({"results", "1"}));
        return results.size() == 2 && Sources(FindResult(results, "Free Music.mp3")).size() == 2;
    })) << QJsonDocument(results).toJson().toStdString();
    const QJsonObject merged = FindResult(results, "Free Music.mp3");
    EXPECT_EQ(merged.value("fileSize").toInt(), int(size));
    EXPECT_EQ(merged.value("filterStatus").toInt(), 1);
    // The merged result keeps the name that came first, while each source keeps its own file index
    // and, in nodeFileName, its own spelling.
    EXPECT_EQ(Sources(merged), (QStringList{"10.1.1.1:6346#1", "10.2.2.2:6347#9"}));
    EXPECT_EQ(merged.value("sources").toArray()[1].toObject().value("nodeFileName").toString(),
              "FREE MUSIC.MP3");
    EXPECT_EQ(Sources(FindResult(results, "free music live.mp3")), QStringList{"10.1.1.1:6346#2"});
    EXPECT_EQ(Items(node->Command({"searches"}))[0].toObject().value("results").toInt(), 2);

    // Excluding the live recording keeps it out for good.
    const int live = FindResult(results, "free music live.mp3").value("id").toInt();
    // Results are excluded by id, which is read from the answer, not by their place in the list.
    EXPECT_TRUE(node->Command({"exclude", "1", QString::number(live)}).value("ok").toBool());
    EXPECT_EQ(Items(node->Command({"results", "1"})).size(), 1);
    const QJsonArray excluded = Items(node->Command({"excluded"}));
    ASSERT_EQ(excluded.size(), 1);
    EXPECT_EQ(excluded[0].toObject().value("fileName").toString(), "free music live.mp3");

    // The first process must have ended before another one uses its home. Exit code 0 also shows
    // that it shut down in order rather than crashed.
    EXPECT_EQ(node->Quit(), 0);
    peer.Close();
    // The peer is closed and --node is left out, so the results below can come only from what the
    // home directory holds.
    node = std::make_unique<NodeProcess>(home, QStringList{"--bind", "127.0.0.7"});
    ASSERT_TRUE(node->Start()) << node->Log().toStdString();
    const QJsonArray searches = Items(node->Command({"searches"}));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].toObject().value("keyWords1").toString(), "free music");
    EXPECT_EQ(searches[0].toObject().value("ignore1").toString(), "demo");
    EXPECT_EQ(searches[0].toObject().value("fileType").toInt(), 1);
    const QJsonArray restored = Items(node->Command({"results", "1"}));
    // One result, not two: the exclusion of the live recording has survived as well.
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(Sources(restored[0].toObject()), (QStringList{"10.1.1.1:6346#1", "10.2.2.2:6347#9"}));
    EXPECT_EQ(Items(node->Command({"excluded"})).size(), 1);
    EXPECT_EQ(node->Quit(), 0);
}

TEST(Search, CommandsEditSearchesAndAnswerTheChecksOfTheEditor) {
    QTemporaryDir dir;
    NodeProcess node(dir.path() + "/node", {"--bind", "127.0.0.8"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    const QString jazz = dir.path() + "/jazz";
    ASSERT_TRUE(QDir().mkpath(jazz));
    // Three paths that must be refused: a relative one, one that does not exist, and one inside
    // the node's home that names no directory.
    for (const QString& refused :
         {QString("jazz"), dir.path() + "/none", dir.path() + "/node/Vandrel.Dat"})
        EXPECT_TRUE(node.Command({"add-search", "--save-dir", refused})
                        .value("error")
                        .toString()
                        .startsWith("usage: add-search [--contains TEXT]... [OPTIONS] (--save-dir "
                                    "takes the absolute path of an existing directory"))
            << refused.toStdString();

    // Repeated options fill numbered rows in the order given: two --contains set keyWords1 and
    // keyWords2 and leave keyWords3 empty, and the second --not lands in ignore2.
    const QJsonObject added =
        node.Command({"add-search", "--contains", "Jazz",        "--contains",    "blues",
                      "--not",      "live",       "--not",       "demo",          "--type",
                      "2",          "--min",      "1",           "--max",         "700",
                      "--unit",     "MB",         "--show-have", "--show-recent", "--save-dir",
                      jazz});
    ASSERT_EQ(added.value("id").toInt(), 1) << added.value("error").toString().toStdString();
    QJsonObject s = Items(node.Command({"searches"}))[0].toObject();
    EXPECT_EQ(s.value("keyWords1").toString(), "Jazz");
    EXPECT_EQ(s.value("keyWords2").toString(), "blues");
    EXPECT_EQ(s.value("keyWords3").toString(), "");
    EXPECT_EQ(s.value("ignore2").toString(), "demo");
    EXPECT_EQ(s.value("fileType").toInt(), 2);
    EXPECT_EQ(s.value("sizeFrom").toInt(), 1);
    EXPECT_EQ(s.value("sizeUntil").toInt(), 700);
    // The unit is stored apart from the numbers: 1 and 700 stay as typed, and MB shows up as size
    // class 2.
    EXPECT_EQ(s.value("sizeClass").toInt(), 2);
    EXPECT_FALSE(s.value("hideHave").toBool());
    // The one hide flag the command did not mention, so this is its default.
    EXPECT_TRUE(s.value("hideDownloading").toBool());
    EXPECT_FALSE(s.value("hideRecent").toBool());
    EXPECT_EQ(s.value("saveDir").toString(), jazz);

    // The editor's checks answer with their title lines; nothing changes.
    EXPECT_EQ(node.Command({"add-search", "--min", "5", "--max", "5"}).value("error").toString(),
              "Minimum size must be smaller than maximum size");
    EXPECT_EQ(node.Command({"add-search", "--min", "abc"}).value("error").toString(),
              "Minimum size must be a numeric value");
    // One character above the limit of 975 that the message names.
    EXPECT_EQ(node.Command({"modify-search", "1", "--contains", QString(976, 'x')})
                  .value("error")
                  .toString(),
              "Search words cannot be longer than 975 characters");
    // Here just the refusal is checked, not its wording: an unknown unit, and an id that no search
    // has.
    EXPECT_TRUE(node.Command({"add-search", "--unit", "GB"}).contains("error"));
    EXPECT_TRUE(node.Command({"modify-search", "9"}).contains("error"));

    // Options left out of modify-search keep their values: the upper size stays 700 below. The
    // search words are the exception, since one --contains also clears the second row, which held
    // "blues".
    EXPECT_TRUE(node.Command({"modify-search", "1", "--hide-have", "--contains", "Bebop"})
                    .value("ok")
                    .toBool());
    // The options apply to the copy alone. It takes over "Bebop" from search 1, but its --type
    // resets the sizes, so 700 becomes 0 there while search 1 keeps it.
    const QJsonObject copied = node.Command({"copy-search", "1", "--type", "0"});
    EXPECT_EQ(copied.value("id").toInt(), 2);
    const QJsonArray both = Items(node.Command({"searches"}));
    ASSERT_EQ(both.size(), 2);
    s = both[0].toObject();
    EXPECT_EQ(s.value("keyWords1").toString(), "Bebop");
    EXPECT_EQ(s.value("keyWords2").toString(), "") << "the given rows replace all three";
    EXPECT_TRUE(s.value("hideHave").toBool());
    EXPECT_EQ(s.value("sizeUntil").toInt(), 700);
    const QJsonObject copy = both[1].toObject();
    EXPECT_EQ(copy.value("keyWords1").toString(), "Bebop");
    EXPECT_EQ(copy.value("fileType").toInt(), 0);
    EXPECT_EQ(copy.value("sizeUntil").toInt(), 0) << "choosing a type resets the sizes";

    // Of the two searches the copy remains. The 15 added next bring the count to 16, and the one
    // after them must fail.
    EXPECT_TRUE(node.Command({"stop-search", "1"}).value("ok").toBool());
    ASSERT_EQ(Items(node.Command({"searches"})).size(), 1);
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(node.Command({"add-search", "--contains", "n" + QString::number(i)})
                        .value("ok")
                        .toBool());
    EXPECT_TRUE(node.Command({"add-search"}).contains("error")) << "at most 16 searches";
    EXPECT_TRUE(node.Command({"clear-excluded"}).value("ok").toBool());
    EXPECT_EQ(node.Quit(), 0);
}

// Ids, not list positions: after the middle search and the middle download are gone, every
// command still reaches the item whose id it names, also after a restart.
TEST(Search, IdsNameTheirItemsThroughRemovalsAndARestart) {
    QTemporaryDir dir;
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    const QString home = dir.path() + "/node";
    auto node = std::make_unique<NodeProcess>(
        home,
        QStringList{"--bind", "127.0.0.9", "--node", "127.0.0.1:" + QString::number(peer.Port())});
    ASSERT_TRUE(node->Start()) << node->Log().toStdString();
    // The ids follow the order of adding: alpha is 1, beta 2 and gamma 3. The numbers in the
    // commands below rely on this.
    for (const char* words : {"alpha", "beta", "gamma"})
        ASSERT_TRUE(node->Command({"add-search", "--contains", words}).value("ok").toBool());

    ASSERT_TRUE(peer.Connect(30000)) << node->Log().toStdString();
    const std::optional<TGuid> query = peer.WaitForQuery("alpha", 30000);
    ASSERT_TRUE(query);
    // The gamma file travels under the ID of the alpha query. It must still turn up in search 3
    // and stay out of search 1, which therefore gets three results from four files.
    peer.SendHit(*query, {10, 1, 1, 1}, 6346,
                 {{1, 100000, "alpha one.mp3"},
                  {2, 200000, "alpha two.mp3"},
                  {3, 300000, "alpha three.mp3"},
                  {4, 400000, "gamma one.mp3"}});
    QJsonArray alpha;
    ASSERT_TRUE(WaitFor([&] {
        alpha = Items(node->Command({"results", "1"}));
        return alpha.size() == 3 && Items(node->Command({"results", "3"})).size() == 1;
    }));
    // The ids are noted now, to be used for the downloads and compared again after the restart.
    QMap<QString, int> resultIds; // file name -> result id in search 1
    for (const QJsonValue& r : alpha)
        resultIds[r.toObject().value("fileName").toString()] = r.toObject().value("id").toInt();

    QMap<QString, int> downloadIds; // file name -> download id
    for (const char* name : {"alpha one.mp3", "alpha two.mp3", "alpha three.mp3"}) {
        const QJsonObject started =
            node->Command({"download", "1", QString::number(resultIds[name])});
        ASSERT_TRUE(started.value("ok").toBool())
            << started.value("error").toString().toStdString();
        downloadIds[name] = started.value("id").toInt();
    }
    // Keyed by id, so comparisons do not depend on the order in which the node lists its
    // downloads.
    auto downloadNames = [&](const NodeProcess& n) {
        QMap<int, QString> names;
        for (const QJsonValue& d : Items(n.Command({"downloads"})))
            names[d.toObject().value("id").toInt()] = d.toObject().value("fileName").toString();
        return names;
    };
    ASSERT_EQ(downloadNames(*node).size(), 3);
    // The source address comes from the made-up hit, so the download stays active at 0 percent and
    // the time left is given as -1, for unknown.
    const QJsonObject first = Items(node->Command({"downloads"}))[0].toObject();
    EXPECT_EQ(first.value("stateText").toString(), "active");
    EXPECT_EQ(first.value("percentDone").toDouble(), 0.0);
    EXPECT_EQ(first.value("secondsLeft").toDouble(), -1.0) << "nothing arrives from 10.1.1.1";

    const int middle = downloadIds["alpha two.mp3"];
    const int last = downloadIds["alpha three.mp3"];
    EXPECT_TRUE(node->Command({"cancel", QString::number(middle)}).value("ok").toBool());
    // The cancelled download may leave the list a little after the command was answered, hence the
    // wait.
    ASSERT_TRUE(WaitFor([&] { return !downloadNames(*node).contains(middle); }));
    // "alpha three" has now moved up to the middle place. A command that counted positions would
    // hit it here; by id there is nothing left to cancel.
    EXPECT_EQ(node->Command({"cancel", QString::number(middle)}).value("error").toString(),
              "no download " + QString::number(middle));
    // The last download is still reached by its old id, with the one source that the hit gave it.
    EXPECT_EQ(
        node->Command({"download-sources", QString::number(last)}).value("items").toArray().size(),
        1);

    // Removing beta moves gamma from third to second place, yet "results 3" must still show
    // gamma's file and "results 2" must fail rather than show it.
    EXPECT_TRUE(node->Command({"stop-search", "2"}).value("ok").toBool());
    EXPECT_EQ(node->Command({"results", "2"}).value("error").toString(), "no search 2");
    const QJsonArray gamma = Items(node->Command({"results", "3"}));
    ASSERT_EQ(gamma.size(), 1);
    EXPECT_EQ(gamma[0].toObject().value("fileName").toString(), "gamma one.mp3");
    EXPECT_TRUE(node->Command({"modify-search", "3", "--contains", "gamma", "--not", "live"})
                    .value("ok")
                    .toBool());
    // Two searches are left and id 2 is free, but the new one gets 4.
    EXPECT_EQ(node->Command({"add-search", "--contains", "delta"}).value("id").toInt(), 4)
        << "an id is never given twice";
    auto searchWords = [](const NodeProcess& n) {
        QMap<int, QString> words;
        for (const QJsonValue& s : Items(n.Command({"searches"})))
            words[s.toObject().value("id").toInt()] = s.toObject().value("keyWords1").toString();
        return words;
    };
    // The same expectation serves before and after the restart: the gap at 2 must neither close
    // nor be filled.
    const QMap<int, QString> searches{{1, "alpha"}, {3, "gamma"}, {4, "delta"}};
    EXPECT_EQ(searchWords(*node), searches);

    EXPECT_EQ(node->Quit(), 0);
    peer.Close();
    // Started without --node and with the peer closed, so searches, results and downloads must all
    // come from the home directory.
    node = std::make_unique<NodeProcess>(home, QStringList{"--bind", "127.0.0.9"});
    ASSERT_TRUE(node->Start()) << node->Log().toStdString();
    EXPECT_EQ(searchWords(*node), searches);
    // The cancelled middle download must not come back with the restart.
    const QMap<int, QString> downloads{{downloadIds["alpha one.mp3"], "alpha one.mp3"},
                                       {last, "alpha three.mp3"}};
    EXPECT_EQ(downloadNames(*node), downloads);
    // The result ids are the ones noted before the restart, so a client may go on using them.
    for (const QJsonValue& r : Items(node->Command({"results", "1"})))
        EXPECT_EQ(r.toObject().value("id").toInt(),
                  resultIds[r.toObject().value("fileName").toString()]);
    EXPECT_EQ(Items(node->Command({"results", "3"}))[0].toObject().value("fileName").toString(),
              "gamma one.mp3");
    EXPECT_TRUE(node->Command({"cancel", QString::number(last)}).value("ok").toBool());
    // Cancelling by an id from before the restart must remove "alpha three" and leave "alpha one".
    EXPECT_TRUE(WaitFor(
        [&] { return downloadNames(*node).keys() == QList<int>{downloadIds["alpha one.mp3"]}; }));
    // The counter survives the restart as well: ids up to 4 were given before, so the next is 5,
    // though just three searches exist.
    EXPECT_EQ(node->Command({"add-search"}).value("id").toInt(), 5);
    EXPECT_EQ(node->Quit(), 0);
}
