// Descriptor throughput of a node that six loopback peers flood with pings, pushes and
// queries, against what the same peers push through a plain loopback echo in the same run.
// Each peer keeps a window of descriptors in flight: a ping counts as done when the node's
// pong for it comes back (the echo: when its bytes come back), so neither side queues
// without bound and the node's rating rules do not cut the peers off.
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Guid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {
// VANDREL_NODE names another build of the node to measure, for a before-and-after figure.
QString NodeBinary() {
    return qEnvironmentVariable("VANDREL_NODE", VANDREL_BINARY);
}

constexpr int Peers = 6;
constexpr int Window = 96; // pings in flight per peer
constexpr int MeasureMs = 8000;
constexpr int QueryEvery = 16; // one query per this many pings

// One flood unit: a ping and a push, and now and then a query. Built from templates whose
// ids are a random prefix and a counter, so that making units costs the peers little: the
// peers share one thread, and the figure is the node's, not theirs.
void AppendUnit(std::string& batch, int n) {
    static const TGuid prefix = NewGuid();
    static uint64_t counter = 0;
    static const std::string ping = BuildDescriptor(prefix, GnuPing, 2, 0, {});
    static const std::string push = [] {
        GnuPushInfo info{};
        info.serventId = prefix;
        return BuildDescriptor(prefix, GnuPush, 2, 0, BuildPushPayload(info));
    }();
    const auto append = [&batch](const std::string& descriptor) {
        const size_t at = batch.size();
        batch += descriptor;
        ++counter;
        std::memcpy(batch.data() + at, &counter, sizeof counter);
    };
    append(ping);
    append(push);
    if (n % QueryEvery == 0)
        append(BuildDescriptor(prefix, GnuQuery, 2, 0,
                               BuildQueryPayload("bench query " + std::to_string(n))));
}

QElapsedTimer& BenchClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

struct Peer {
    QTcpSocket* socket = nullptr;
    std::string in;
    int phase = 0; // 0 CONNECT block, 1 final block, 2 descriptors (echo: always 2)
    bool echo = false;
    // A probe sends a ping every few milliseconds and times each pong: the node's latency
    // under load.
    bool probe = false;
    std::map<std::string, int64_t> sentAt; // nanoseconds by descriptor id
    std::vector<double> roundTrips;        // milliseconds
    int64_t sentUnits = 0, doneUnits = 0, sentBytes = 0, receivedBytes = 0;
    int64_t echoPending = 0; // bytes sent and not yet echoed
    std::vector<int64_t> unitSizes;

    void Pump(bool measuring) {
        if (!measuring || phase != 2) return;
        if (probe) return;
        std::string batch;
        while (sentUnits - doneUnits < Window) {
            const size_t before = batch.size();
            AppendUnit(batch, int(sentUnits));
            unitSizes.push_back(int64_t(batch.size() - before));
            ++sentUnits;
        }
        if (batch.empty()) return;
        socket->write(batch.data(), qint64(batch.size()));
        sentBytes += int64_t(batch.size());
        echoPending += int64_t(batch.size());
    }

    void Probe() {
        const TGuid id = NewGuid();
        const std::string ping = BuildDescriptor(id, GnuPing, 2, 0, {});
        sentAt[std::string(ping, 0, 16)] = ClockNow();
        socket->write(ping.data(), qint64(ping.size()));
    }
    static int64_t ClockNow() { return BenchClock().nsecsElapsed(); }

    void Read(bool measuring) {
        const QByteArray data = socket->readAll();
        receivedBytes += data.size();
        if (echo) {
            // A unit is done when all its bytes came back.
            int64_t got = data.size();
            while (doneUnits < sentUnits && got > 0) {
                int64_t& left = unitSizes[size_t(doneUnits)];
                const int64_t take = std::min(left, got);
                left -= take;
                got -= take;
                if (left == 0) ++doneUnits;
            }
            Pump(measuring);
            return;
        }
        in.append(data.constData(), size_t(data.size()));
        while (phase < 2) {
            const size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            in.erase(0, end + 4);
            if (phase == 0) socket->write("GNUTELLA/0.6 200 OK\r\nUser-Agent: bench\r\n\r\n");
            ++phase;
        }
        size_t pos = 0;
        while (in.size() - pos >= GnuHeaderSize) {
            const uint32_t length = ReadLe32(in.data() + pos + GnuLengthOffset);
            if (in.size() - pos < GnuHeaderSize + length) break;
            if (uint8_t(in[pos + GnuTypeOffset]) == GnuPong) {
                ++doneUnits;
                const auto sent = sentAt.find(in.substr(pos, 16));
                if (probe && sent != sentAt.end()) {
                    roundTrips.push_back(double(BenchClock().nsecsElapsed() - sent->second) / 1e6);
                    sentAt.erase(sent);
                }
            }
            pos += GnuHeaderSize + length;
        }
        in.erase(0, pos);
        Pump(measuring);
    }
};

QJsonObject Control(const QString& home, const QString& command) {
    QProcess p;
    p.start(NodeBinary(), {"--home", home, "--ctl", command});
    p.waitForFinished(10000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

double HandledDescriptors(const QString& home) {
    const QJsonObject d = Control(home, "status").value("descriptors").toObject();
    double sum = 0;
    for (const char* k : {"pings", "pongs", "queries", "queryHits", "pushes", "others"})
        sum += d.value(k).toDouble();
    return sum;
}

struct Result {
    double seconds = 0;
    int64_t pushed = 0, received = 0, units = 0;
};

// Runs the measurement on connected peers for MeasureMs.
Result Measure(std::vector<std::unique_ptr<Peer>>& peers, bool& measuring) {
    Result r;
    for (auto& p : peers)
        p->sentBytes = p->receivedBytes = p->doneUnits = p->sentUnits = 0;
    for (auto& p : peers) {
        p->unitSizes.clear();
        p->roundTrips.clear();
    }
    measuring = true;
    for (auto& p : peers)
        p->Pump(true);
    QTimer probeTimer;
    QObject::connect(&probeTimer, &QTimer::timeout, [&] {
        for (auto& p : peers)
            if (p->probe) p->Probe();
    });
    probeTimer.start(5);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < MeasureMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    measuring = false;
    r.seconds = t.elapsed() / 1000.0;
    for (auto& p : peers) {
        r.pushed += p->sentBytes;
        r.received += p->receivedBytes;
        r.units += p->doneUnits;
    }
    return r;
}

int RunEcho(quint16 port) {
    QTcpServer server;
    if (!server.listen(QHostAddress("127.0.0.9"), port)) return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
    });
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QString(argv[1]) == "--echo") return RunEcho(quint16(atoi(argv[2])));

    const quint16 peerPort = 27400, nodePort = 27401, echoPort = 27402;
    QTemporaryDir dir;
    const QString home = dir.path() + "/node";
    bool measuring = false;

    // The node dials the six peers that its cache was seeded with.
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<std::unique_ptr<Peer>> peers;
    QStringList args{
        "--headless", "--home", home, "--bind", "127.0.0.2", "--port", QString::number(nodePort)};
    for (int i = 0; i < Peers; ++i) {
        auto server = std::make_unique<QTcpServer>();
        const QString address = "127.0.0." + QString::number(10 + i);
        if (!server->listen(QHostAddress(address), peerPort)) {
            std::printf("cannot listen on %s\n", qPrintable(address));
            return 1;
        }
        QTcpServer* raw = server.get();
        QObject::connect(raw, &QTcpServer::newConnection, [raw, &peers, &measuring] {
            while (QTcpSocket* s = raw->nextPendingConnection()) {
                auto peer = std::make_unique<Peer>();
                peer->socket = s;
                Peer* p = peer.get();
                QObject::connect(s, &QTcpSocket::readyRead, s,
                                 [p, &measuring] { p->Read(measuring); });
                peers.push_back(std::move(peer));
            }
        });
        servers.push_back(std::move(server));
        args << "--node" << address + ":" + QString::number(peerPort);
    }
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(NodeBinary(), args);
    QElapsedTimer wait;
    wait.start();
    auto ready = [&] {
        int connected = 0;
        for (auto& p : peers)
            connected += p->phase == 2;
        return connected == Peers;
    };
    while (!ready() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!ready()) {
        std::printf("the node connected to %zu of %d peers\n", peers.size(), Peers);
        return 1;
    }
    QThread::msleep(300);
    QCoreApplication::processEvents();
    // The last peer to connect probes; the others flood.
    peers.back()->probe = true;

    const double before = HandledDescriptors(home);
    const Result flood = Measure(peers, measuring);
    const double handled = HandledDescriptors(home) - before;
    Control(home, "quit");
    node.waitForFinished(20000);

    // The same peers, the same window, through a plain echo process.
    QProcess echo;
    echo.start(QCoreApplication::applicationFilePath(), {"--echo", QString::number(echoPort)});
    QThread::msleep(300);
    std::vector<std::unique_ptr<Peer>> echoPeers;
    for (int i = 0; i < Peers; ++i) {
        auto peer = std::make_unique<Peer>();
        peer->echo = true;
        peer->phase = 2;
        peer->socket = new QTcpSocket(&app);
        peer->socket->bind(QHostAddress("127.0.0." + QString::number(10 + i)));
        peer->socket->connectToHost("127.0.0.9", echoPort);
        peer->socket->waitForConnected(5000);
        Peer* p = peer.get();
        QObject::connect(p->socket, &QTcpSocket::readyRead, p->socket,
                         [p, &measuring] { p->Read(measuring); });
        echoPeers.push_back(std::move(peer));
    }
    const Result plain = Measure(echoPeers, measuring);
    echo.kill();
    echo.waitForFinished();

    std::vector<double> trips = peers.back()->roundTrips;
    std::sort(trips.begin(), trips.end());
    const auto percentile = [&trips](double p) {
        return trips.empty() ? 0.0 : trips[size_t(p * double(trips.size() - 1))];
    };
    const double floodRate = flood.pushed / flood.seconds;
    const double echoRate = plain.pushed / plain.seconds;
    std::printf("descriptors handled by GnuMessages: %.0f per second\n", handled / flood.seconds);
    std::printf("bytes pushed by the peers into the node: %.2f MB/s\n", floodRate / 1e6);
    std::printf("bytes forwarded and answered by the node: %.2f MB/s\n",
                flood.received / flood.seconds / 1e6);
    std::printf("bytes pushed by the same peers through a plain echo: %.2f MB/s\n", echoRate / 1e6);
    std::printf("round trip of a lone ping beside the flood: median %.2f ms, 90th percentile "
                "%.2f ms, %zu pings\n",
                percentile(0.5), percentile(0.9), trips.size());
    std::printf("ratio: %.3f (goal at least 0.25 of the echo)\n", floodRate / echoRate);
    return 0;
}
