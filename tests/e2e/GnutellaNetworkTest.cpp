// Three real nodes on their own loopback addresses, joined through their seeded node caches:
// in a line A - B - C, and in a triangle.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {
int Connected(const NodeProcess& node) {
    int count = 0;
    for (const QJsonValue& c : node.Command({"connections"}).value("items").toArray())
        count += c.toObject().value("state").toString() == "Connected";
    return count;
}

double Descriptors(const NodeProcess& node, const char* kind) {
    return node.Command({"status"}).value("descriptors").toObject().value(kind).toDouble();
}
} // namespace

TEST(GnutellaNetwork, ThreeNodesConnectAndRouteQueriesAndPongs) {
    QTemporaryDir dir;
    const QString port = "26400";
    NodeProcess a(dir.path() + "/a",
                  {"--bind", "127.0.0.2", "--port", port, "--node", "127.0.0.3:" + port});
    NodeProcess b(dir.path() + "/b", {"--bind", "127.0.0.3", "--port", port});
    NodeProcess c(dir.path() + "/c",
                  {"--bind", "127.0.0.4", "--port", port, "--node", "127.0.0.3:" + port});
    ASSERT_TRUE(b.Start()) << b.Log().toStdString();
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    ASSERT_TRUE(PollUntil([&] { return Connected(b) == 1; }, 30000)) << b.Log().toStdString();
    // A joins last, so that its ping finds C behind B.
    ASSERT_TRUE(a.Start()) << a.Log().toStdString();

    ASSERT_TRUE(PollUntil([&] { return Connected(b) == 2; }, 30000)) << b.Log().toStdString();
    EXPECT_EQ(Connected(a), 1);
    EXPECT_EQ(Connected(c), 1);
    // B learns A's and C's addresses from their handshakes and may dial one of them itself
    // before that one's own connection arrives: either direction is the same link.
    QStringList peersOfB;
    for (const QJsonValue& v : b.Command({"connections"}).value("items").toArray()) {
        const QJsonObject conn = v.toObject();
        if (conn.value("state").toString() != "Connected") continue;
        EXPECT_TRUE(conn.value("userAgent").toString().startsWith("Vandrel"));
        peersOfB << conn.value("address").toString();
    }
    peersOfB.sort();
    EXPECT_EQ(peersOfB, QStringList({"127.0.0.2", "127.0.0.4"}));

    // A pings on connecting: the ping reaches C through B, and C's pong comes back to A
    // along the route that the ping took.
    EXPECT_TRUE(PollUntil([&] { return Descriptors(a, "pongs") >= 2; }, 30000));

    const double before = Descriptors(c, "queries");
    EXPECT_EQ(a.Command({"query", "free", "music"}).value("ok").toBool(), true);
    EXPECT_TRUE(PollUntil([&] { return Descriptors(c, "queries") > before; }, 30000))
        << "A's query reaches C through B";
    EXPECT_FALSE(a.Command({"query", "ab"}).contains("error"))
        << "short texts are the peers' to drop";
    EXPECT_TRUE(a.Command({"query", QString(976, 'x')}).contains("error"));

    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(c.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

// Each node's pings and queries come back to it round the triangle, and each reaches the
// others along two paths.
TEST(GnutellaNetwork, ThreeNodesConnectedToEachOtherKeepTheirConnections) {
    QTemporaryDir dir;
    const QString port = "26401";
    NodeProcess a(dir.path() + "/a", {"--bind", "127.0.0.2", "--port", port, "--node",
                                      "127.0.0.3:" + port, "--node", "127.0.0.4:" + port});
    NodeProcess b(dir.path() + "/b",
                  {"--bind", "127.0.0.3", "--port", port, "--node", "127.0.0.4:" + port});
    NodeProcess c(dir.path() + "/c", {"--bind", "127.0.0.4", "--port", port});
    ASSERT_TRUE(c.Start()) << c.Log().toStdString();
    ASSERT_TRUE(b.Start()) << b.Log().toStdString();
    ASSERT_TRUE(a.Start()) << a.Log().toStdString();
    const auto allConnected = [&] {
        return Connected(a) == 2 && Connected(b) == 2 && Connected(c) == 2;
    };
    ASSERT_TRUE(PollUntil(allConnected, 30000));

    const double before = Descriptors(c, "queries");
    EXPECT_EQ(a.Command({"query", "free", "music"}).value("ok").toBool(), true);
    EXPECT_TRUE(PollUntil([&] { return Descriptors(c, "queries") > before; }, 30000));
    QDeadlineTimer hold(10000);
    while (!hold.hasExpired()) {
        ASSERT_TRUE(allConnected()) << a.Command({"connections"}).value("items").toArray().size();
        QThread::msleep(500);
    }

    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(c.Quit(), 0);
}
