// Gossip reach over the overlay along a line of 12 headless nodes. Each node runs in a
// network namespace of its own, joined to its two neighbours only by a point-to-point link,
// so that node gossip cannot add shortcuts: every announcement walks the whole line. Each
// node is seeded with the one before it. Once the last node is linked, the first one shares
// a file; the figures are the time from the share command until the last node knows the
// file, the hops it took, and the overlay bytes all nodes' connections sent against the
// bound of the budget rules for those connections. Needs root (network namespaces).
// Usage: bench_vorp_gossip [--nodes N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
const QString Port = "26560";
const QString FileName = "vorpgossip sample.mp3";

bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 250) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition()) return true;
        QThread::msleep(pollMs);
    }
    return condition();
}

bool Run(const QStringList& words) {
    QProcess p;
    p.start("ip", words);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The namespaces and links of the line; removed again when it goes.
class Line {
public:
    explicit Line(int count) {
        const QString prefix = "vorpline" + QString::number(QCoreApplication::applicationPid());
        for (int i = 0; i < count; ++i) {
            names_ << prefix + "_" + QString::number(i);
            if (!Run({"netns", "add", names_.back()}) ||
                !Run({"-n", names_.back(), "link", "set", "lo", "up"}))
                return;
        }
        for (int i = 0; i + 1 < count; ++i) {
            const QString a = "vl" + QString::number(i) + "a", b = "vl" + QString::number(i) + "b";
            if (!Run({"-n", names_[i], "link", "add", a, "type", "veth", "peer", "name", b, "netns",
                      names_[i + 1]}) ||
                !Run({"-n", names_[i], "addr", "add", Toward(i) + "/24", "dev", a}) ||
                !Run({"-n", names_[i + 1], "addr", "add", Back(i + 1) + "/24", "dev", b}) ||
                !Run({"-n", names_[i], "link", "set", a, "up"}) ||
                !Run({"-n", names_[i + 1], "link", "set", b, "up"}))
                return;
        }
        ready_ = true;
    }
    ~Line() {
        for (const QString& name : names_)
            Run({"netns", "del", name});
    }
    bool Ready() const { return ready_; }
    const QString& Namespace(int i) const { return names_[i]; }
    // Node i's address on its link to node i + 1, and on its link to node i - 1.
    static QString Toward(int i) { return "10.77." + QString::number(i) + ".1"; }
    static QString Back(int i) { return "10.77." + QString::number(i - 1) + ".2"; }

private:
    QStringList names_;
    bool ready_ = false;
};

class Node {
public:
    Node(QString home, QString space, QStringList extra)
        : home_(std::move(home)), space_(std::move(space)), extra_(std::move(extra)) {}
    ~Node() { Stop(); }

    bool Start() {
        process_ = std::make_unique<QProcess>();
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(home_ + ".log");
        process_->start("ip", QStringList{"netns", "exec", space_, VANDREL_BINARY, "--headless",
                                          "--home", home_, "--port", Port} +
                                  extra_);
        if (!process_->waitForStarted(10000)) return false;
        return WaitFor([&] { return Command({"status"}).value("state") == "running"; }, 30000);
    }
    void Stop() {
        if (!process_ || process_->state() == QProcess::NotRunning) return;
        Command({"quit"});
        if (!process_->waitForFinished(30000)) process_->kill();
        process_->waitForFinished(5000);
    }
    QJsonObject Command(const QStringList& words) const {
        QProcess client;
        client.start(VANDREL_BINARY, QStringList{"--home", home_, "--ctl"} + words);
        client.waitForFinished(20000);
        return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    }
    QJsonArray Items(const QStringList& words) const {
        return Command(words).value("items").toArray();
    }

private:
    QString home_, space_;
    QStringList extra_;
    std::unique_ptr<QProcess> process_;
};

int Connected(const Node& node) {
    int count = 0;
    for (const QJsonValue& c : node.Items({"vorp-connections"}))
        count += c.toObject().value("state").toString() == "Connected";
    return count;
}

QJsonObject Entry(const Node& node) {
    for (const QJsonValue& v : node.Items({"recent-files"}))
        if (v.toObject().value("fileName").toString() == FileName) return v.toObject();
    return {};
}

// What a connection may send under the budget rules, plus the one frame that may start
// within it.
double Bound(int own, int peer, double received) {
    double factor = own > peer ? 0.97 : own == peer ? 1.05 : ((peer - own) * 10 + 102) / 100.0;
    return received * factor + 2048 + 4152;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 12;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--nodes") == 0) count = std::max(2, std::atoi(argv[i + 1]));
    QTemporaryDir dir;
    const QString share = dir.path() + "/share";
    QDir().mkpath(share);
    {
        QFile f(share + "/" + FileName);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray(2 * 1024 * 1024, 'v')); // above the hop limits' smallest size
    }
    Line line(count);
    if (!line.Ready()) {
        std::printf("not runnable: the line of network namespaces cannot be built (needs root)\n");
        return 1;
    }
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < count; ++i) {
        QStringList extra;
        if (i > 0) extra << "--vorp-node" << Line::Toward(i - 1) + ":" + Port;
        nodes.push_back(std::make_unique<Node>(dir.path() + "/n" + QString::number(i),
                                               line.Namespace(i), extra));
        if (!nodes.back()->Start()) {
            std::printf("not runnable: node %d does not start\n", i + 1);
            return 1;
        }
    }
    for (int i = 1; i < count; ++i)
        if (!WaitFor([&] { return Connected(*nodes[std::size_t(i)]) > 0; }, 60000)) {
            std::printf("not runnable: node %d has no overlay connection\n", i + 1);
            return 1;
        }

    Node& first = *nodes.front();
    Node& last = *nodes.back();
    const int lastLinks = Connected(last);
    QElapsedTimer reach;
    reach.start();
    first.Command({"add-share", share});
    const bool arrived = WaitFor([&] { return !Entry(last).isEmpty(); }, 180000, 20);
    const double seconds = reach.elapsed() / 1000.0;
    const int hops = Entry(last).value("hopCount").toInt();

    double sent = 0, bound = 0, received = 0;
    int links = 0;
    for (const auto& node : nodes) {
        const int own = node->Command({"status"}).value("networkStatus").toInt();
        for (const QJsonValue& v : node->Items({"vorp-connections"})) {
            const QJsonObject c = v.toObject();
            sent += c.value("bytesSent").toDouble();
            received += c.value("bytesReceived").toDouble();
            bound += Bound(own, c.value("peerStatus").toInt(), c.value("bytesReceived").toDouble());
            ++links;
        }
    }
    nodes.clear();
    if (!arrived) {
        std::printf("not runnable: the announcement did not reach node %d in 180 s\n", count);
        return 1;
    }
    std::printf("figure: nodes: %d\n", count);
    std::printf("figure: overlay links of the last node when the file was shared: %d\n", lastLinks);
    std::printf("figure: reach time: %.2f s\n", seconds);
    std::printf("figure: hops at the far end: %d\n", hops);
    std::printf("figure: overlay connection ends: %d\n", links);
    std::printf("figure: overlay bytes sent: %.0f bytes\n", sent);
    std::printf("figure: overlay bytes received: %.0f bytes\n", received);
    std::printf("figure: budget bound: %.0f bytes\n", bound);
    std::printf("ratio: %.2f (goal 1.0)\n", bound > 0 ? sent / bound : 0);
    return 0;
}
