// Six real nodes, each seeded with the other five, form a full mesh. Every node then has more
// connections than the few that only the basic clean-up rules govern, so a connection on
// which the peer stays silent too long would be dropped: an idle mesh must keep its links by
// the keep-alive ping alone. And a standing search's round must reach each node once.
#include "FreePort.h"
#include "NodeProcess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
constexpr int NodeCount = 6;
constexpr int Degree = NodeCount - 1;
// A connection that brought no search results is dropped at about 110 s of age by a node
// with many connections; younger ones must not be lost in an idle mesh.
constexpr qint64 ResultsRuleAgeSeconds = 100;

// address -> connected since, of the node's connected peers.
QMap<QString, QDateTime> ConnectedPeers(const NodeProcess& node) {
    QMap<QString, QDateTime> peers;
    for (const QJsonValue& v : Items(node.Command({"connections"}))) {
        const QJsonObject c = v.toObject();
        if (c.value("state").toString() == "Connected")
            peers[c.value("address").toString()] =
                QDateTime::fromString(c.value("connectedSince").toString(), Qt::ISODate);
    }
    return peers;
}

// Distinct foreign queries in the routing table, and every query copy handled.
struct QueryCounts {
    double distinct = -1;
    double copies = -1;
};

QueryCounts Queries(const NodeProcess& node) {
    const QJsonObject status = node.Command({"status"});
    return {status.value("counts").toObject().value("gnuQueries").toDouble(-1),
            status.value("descriptors").toObject().value("queries").toDouble(-1)};
}

class Mesh : public ::testing::Test {
protected:
    void SetUp() override {
        QStringList addresses, seeds;
        for (int i = 0; i < NodeCount; ++i) {
            const QString address = QString("127.0.10.%1").arg(i + 1);
            const QString port = QString::number(FreePort(QHostAddress(address)));
            addresses << address;
            seeds << address + ":" + port;
            ports_ << port;
        }
        for (int i = 0; i < NodeCount; ++i) {
            QStringList args{"--bind", addresses[i], "--port", ports_[i]};
            for (int j = 0; j < NodeCount; ++j)
                if (j != i) args << "--node" << seeds[j];
            nodes_.push_back(
                std::make_unique<NodeProcess>(dir_.path() + "/n" + QString::number(i), args));
        }
    }

    void TearDown() override {
        for (auto& node : nodes_)
            EXPECT_EQ(node->Quit(), 0) << node->Log().toStdString();
    }

    bool FullMesh() const {
        for (const auto& node : nodes_)
            if (ConnectedPeers(*node).size() != Degree) return false;
        return true;
    }

    // Every node's routing table unchanged over a few seconds: the floods of the new
    // connections (pings, index queries) have died out.
    bool Quiet() const {
        std::vector<double> before;
        for (const auto& node : nodes_)
            before.push_back(Queries(*node).distinct);
        QThread::msleep(3000);
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (Queries(*nodes_[i]).distinct != before[i]) return false;
        return true;
    }

    // The lines "connection with ... lost after N s and R results: REASON" of every node.
    QStringList LostLines() const {
        static const QRegularExpression lost("connection with \\S+ lost after [^\\n]*");
        QStringList lines;
        for (const auto& node : nodes_)
            for (const auto& m : lost.globalMatch(node->Log()))
                lines << m.captured(0);
        return lines;
    }

    QTemporaryDir dir_;
    QStringList ports_;
    std::vector<std::unique_ptr<NodeProcess>> nodes_;
};
} // namespace

TEST_F(Mesh, IdleLinksStayUpAndEachSearchRoundReachesEveryNodeOnce) {
    for (auto& node : nodes_)
        ASSERT_TRUE(node->Start()) << node->Log().toStdString();
    ASSERT_TRUE(PollUntil([&] { return FullMesh(); }, 120000))
        << LostLines().join('\n').toStdString();
    ASSERT_TRUE(PollUntil([&] { return Quiet(); }, 60000)) << LostLines().join('\n').toStdString();

    // Two standing searches from the first node: each one's round is one descriptor, so each
    // other node records one new query, and hears it at most once from each of its peers.
    std::vector<QueryCounts> before;
    for (const auto& node : nodes_)
        before.push_back(Queries(*node));
    NodeProcess& origin = *nodes_[0];
    for (const QString text : {"mesh round one", "mesh round two"}) {
        ASSERT_TRUE(origin.Command({"add-search", "--contains", text}).value("ok").toBool());
        const double expected = text.endsWith("one") ? 1 : 2;
        for (int i = 1; i < NodeCount; ++i)
            EXPECT_TRUE(PollUntil(
                [&] { return Queries(*nodes_[i]).distinct >= before[i].distinct + expected; },
                60000))
                << "node " << i << " never saw " << text.toStdString();
    }
    // Long enough for the search driver to come back to both searches (every 8 s): a peer
    // that has the text already is not sent it again.
    QThread::msleep(12000);
    for (int i = 0; i < NodeCount; ++i) {
        const QueryCounts after = Queries(*nodes_[i]);
        // A link lost and dialled again floods its own queries: the lost lines tell.
        EXPECT_EQ(after.distinct - before[i].distinct, i == 0 ? 0 : 2)
            << "node " << i << "\n"
            << LostLines().join('\n').toStdString();
        EXPECT_LE(after.copies - before[i].copies, 2 * Degree)
            << "node " << i << "\n"
            << LostLines().join('\n').toStdString();
    }

    // Idle now: only keep-alive pings travel. Links young enough for the results rule to
    // spare them stay up, and no link is ever dropped for silence.
    std::vector<QMap<QString, QDateTime>> links;
    for (const auto& node : nodes_)
        links.push_back(ConnectedPeers(*node));
    QThread::msleep(40000);
    const QDateTime end = QDateTime::currentDateTime();
    for (int i = 0; i < NodeCount; ++i) {
        const QMap<QString, QDateTime> now = ConnectedPeers(*nodes_[i]);
        for (auto link = links[i].cbegin(); link != links[i].cend(); ++link) {
            if (link.value().secsTo(end) >= ResultsRuleAgeSeconds) continue;
            EXPECT_EQ(now.value(link.key()), link.value())
                << "node " << i << " lost its link with " << link.key().toStdString() << "\n"
                << LostLines().join('\n').toStdString();
        }
    }
    for (const QString& line : LostLines())
        EXPECT_FALSE(line.endsWith("silent too long")) << line.toStdString();
}
