// Three real nodes on 127.0.0.2, .3 and .4 with overlay links A-B and B-C and Gnutella links
// A-B and B-C only. A shares a file in Stealth mode: it answers no Gnutella query, yet C's
// standing search finds the file through the overlay announcements that B passes on, and C
// downloads it from A byte for byte.
#include "FreePort.h"
#include "NodeProcess.h"

#include <QCryptographicHash>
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

namespace {
int OverlayLinks(const NodeProcess& node, const QString& address) {
    int count = 0;
    for (const QJsonValue& c : Items(node.Command({"vorp-connections"}))) {
        const QJsonObject connection = c.toObject();
        count += connection.value("state").toString() == "Connected" &&
                 connection.value("address").toString() == address;
    }
    return count;
}

int GnutellaLinks(const NodeProcess& node) {
    int count = 0;
    for (const QJsonValue& c : Items(node.Command({"connections"})))
        count += c.toObject().value("state").toString() == "Connected";
    return count;
}

double Descriptors(const NodeProcess& node, const char* kind) {
    return node.Command({"status"}).value("descriptors").toObject().value(kind).toDouble();
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

TEST(Overlay, StealthNodeSharesThroughTheOverlayRelayedByItsNeighbour) {
    QTemporaryDir dir;
    // free on the first node's address, used by all three
    const QString port = QString::number(FreePort(QHostAddress("127.0.0.2")));
    const QString name = "vorptestsample track.mp3";
    const QString original = dir.path() + "/shareA/" + name;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/shareA"));
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(2 * 1024 * 1024 + 777, Qt::Uninitialized);
        QRandomGenerator random(12);
        for (char& c : bytes)
            c = char(random.generate());
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const QString b = "127.0.0.3:" + port;
    NodeProcess nodeB(dir.path() + "/b", {"--bind", "127.0.0.3", "--port", port});
    NodeProcess nodeA(dir.path() + "/a",
                      {"--bind", "127.0.0.2", "--port", port, "--node", b, "--vorp-node", b});
    NodeProcess nodeC(dir.path() + "/c",
                      {"--bind", "127.0.0.4", "--port", port, "--node", b, "--vorp-node", b});
    ASSERT_TRUE(nodeB.Start()) << nodeB.Log().toStdString();
    ASSERT_TRUE(nodeA.Start()) << nodeA.Log().toStdString();
    EXPECT_EQ(Items(nodeA.Command({"vorp-nodes"})).size(), 1) << "seeded by --vorp-node";
    ASSERT_TRUE(nodeA.Command({"stealth", "on"}).value("stealthMode").toBool());
    ASSERT_TRUE(nodeA.Command({"add-share", dir.path() + "/shareA"}).value("ok").toBool());
    ASSERT_TRUE(PollUntil(
        [&] { return !ByName(Items(nodeA.Command({"library"})), name).isEmpty(); }, 60000));
    ASSERT_TRUE(PollUntil([&] { return OverlayLinks(nodeB, "127.0.0.2") == 1; }, 30000))
        << nodeB.Log().toStdString();

    // B hears of the file from A itself: one hop.
    QJsonObject atB;
    ASSERT_TRUE(PollUntil(
        [&] {
            atB = ByName(Items(nodeB.Command({"recent-files"})), name);
            return !atB.isEmpty();
        },
        60000));
    EXPECT_EQ(atB.value("hopCount").toInt(), 1);
    EXPECT_EQ(atB.value("holder").toString(), "127.0.0.2:" + port);
    EXPECT_EQ(atB.value("source").toString(), "127.0.0.2:" + port);

    ASSERT_TRUE(nodeC.Start()) << nodeC.Log().toStdString();
    ASSERT_TRUE(nodeC.Command({"add-search", "--contains", "vorptestsample"}).value("ok").toBool());
    QJsonObject result;
    ASSERT_TRUE(PollUntil(
        [&] {
            result = ByName(Items(nodeC.Command({"results", "1"})), name);
            return !result.isEmpty();
        },
        90000))
        << nodeC.Log().toStdString();
    const QJsonArray sources = result.value("sources").toArray();
    ASSERT_EQ(sources.size(), 1) << Json(sources).toStdString();
    EXPECT_EQ(sources[0].toObject().value("address").toString(), "127.0.0.2");

    // C's entry counts the hops of the way it came first: through B (two) or, once node
    // gossip has told C of A, from A directly (one).
    const QJsonObject atC = ByName(Items(nodeC.Command({"recent-files"})), name);
    const QString source = atC.value("source").toString();
    EXPECT_EQ(atC.value("holder").toString(), "127.0.0.2:" + port);
    EXPECT_EQ(atC.value("hopCount").toInt(), source == "127.0.0.3:" + port ? 2 : 1)
        << Json(Items(nodeC.Command({"recent-files"}))).toStdString();
    EXPECT_TRUE(PollUntil([&] { return OverlayLinks(nodeC, "127.0.0.3") == 1; }, 30000));

    const QJsonObject started =
        nodeC.Command({"download", "1", QString::number(result.value("id").toInt())});
    ASSERT_TRUE(started.value("ok").toBool()) << QJsonDocument(started).toJson().toStdString();
    ASSERT_TRUE(PollUntil(
        [&] { return !ByName(Items(nodeC.Command({"recent-downloads"})), name).isEmpty(); },
        180000))
        << Json(Items(nodeC.Command({"downloads"}))).toStdString();
    EXPECT_TRUE(Digest(nodeC.Home() + "/Download/" + name) == Digest(original));

    // No query hit anywhere, though C's queries reached A over Gnutella through B.
    EXPECT_TRUE(PollUntil([&] { return GnutellaLinks(nodeB) == 2; }, 30000));
    EXPECT_TRUE(PollUntil([&] { return Descriptors(nodeA, "queries") > 0; }, 60000));
    EXPECT_EQ(Descriptors(nodeB, "queryHits"), 0);
    EXPECT_EQ(Descriptors(nodeC, "queryHits"), 0);
    for (const QJsonValue& c : Items(nodeB.Command({"connections"})))
        EXPECT_EQ(c.toObject().value("results").toInt(), 0);
    EXPECT_EQ(nodeB.Quit(), 0);
    EXPECT_EQ(nodeC.Quit(), 0);

    // The node list survives a restart; B, which dialled nobody, learnt A and C from their
    // handshakes.
    EXPECT_EQ(nodeA.Quit(), 0);
    ASSERT_TRUE(nodeB.Start()) << nodeB.Log().toStdString();
    QStringList known;
    for (const QJsonValue& v : Items(nodeB.Command({"vorp-nodes"})))
        known << v.toObject().value("address").toString() + ":" +
                     QString::number(v.toObject().value("port").toInt());
    EXPECT_TRUE(known.contains("127.0.0.2:" + port) && known.contains("127.0.0.4:" + port))
        << known.join(" ").toStdString();
    EXPECT_EQ(nodeB.Quit(), 0);
}
} // namespace
