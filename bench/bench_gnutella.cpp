// Descriptor throughput of a node that six loopback peers flood with pings, pushes and
// queries, against what the same peers push through a plain loopback echo in the same run.
// Each peer runs in its own thread on a plain non-blocking socket, so that neither figure
// is capped by the peers. Each keeps a window of descriptors in flight: a ping counts as
// done when the node's pong for it comes back (the echo: when its bytes come back), so
// neither side queues without bound and the node's rating rules do not cut the peers off.
#include "ProcessCpu.h"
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
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
// VANDREL_NODE names another build of the node to measure, for a before-and-after figure.
QString NodeBinary() {
    // VANDREL_BINARY applies only while the variable is unset; a variable set to an empty string
    // is returned as it is.
    return qEnvironmentVariable("VANDREL_NODE", VANDREL_BINARY);
}

constexpr int Peers = 6;
// A full window holds 96 pings, 96 pushes and 96 / 16 = 6 queries, so up to 198 descriptors of one
// peer are under way at once.
constexpr int Window = 96; // pings in flight per peer
constexpr int MeasureMs = 8000;
constexpr int QueryEvery = 16; // one query per this many pings
constexpr int ProbeEveryMs = 5;
// All peers can share one port because each listens on a loopback address of its own.
constexpr uint16_t PeerPort = 27400, NodePort = 27401, EchoPort = 27402;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One flood unit: a ping and a push, and now and then a query, from templates whose ids
// are a random prefix and a counter, so that making units costs the peers little.
class Flood {
public:
    Flood() : prefix_(NewGuid()) {
        // The ping and the push are built once and then copied for each unit; a query is built
        // anew because its text carries the unit's number.
        ping_ = BuildDescriptor(prefix_, GnuPing, 2, 0, {});
        GnuPushInfo info{};
        info.serventId = prefix_;
        push_ = BuildDescriptor(prefix_, GnuPush, 2, 0, BuildPushPayload(info));
    }

    // Units 0, 16, 32 and so on carry a query, so n must rise by one per unit to keep that share.
    void AppendUnit(std::string& batch, int64_t n) {
        Append(batch, ping_);
        Append(batch, push_);
        if (n % QueryEvery == 0)
            Append(batch, BuildDescriptor(prefix_, GnuQuery, 2, 0,
                                          BuildQueryPayload("bench query " + std::to_string(n))));
    }

    const std::string& Push() const { return push_; }

private:
    void Append(std::string& batch, const std::string& descriptor) {
        const size_t at = batch.size();
        batch += descriptor;
        ++counter_;
        // The counter overwrites the first 8 bytes of the copy just appended, which are the start
        // of its id, and leaves the template alone. The rest of the id stays the random prefix, so
        // ids differ within a peer by the counter and between peers by the prefix. Gnutella tells
        // duplicates by their id, so repeated ids would not measure the same work.
        std::memcpy(batch.data() + at, &counter_, sizeof counter_);
    }

    TGuid prefix_;
    uint64_t counter_ = 0;
    std::string ping_, push_;
};

// A Flooder and a Probe both go through the Gnutella handshake, after which the one keeps its
// window full and the other sends single timed pings. An Echo peer floods like a Flooder but has
// no handshake and counts bytes instead of pongs.
enum class Role { Flooder, Probe, Echo };

// Counters that the main thread reads while the peer runs.
struct PeerCounters {
    std::atomic<int64_t> sentBytes{0}, receivedBytes{0}, doneUnits{0};
};

// Owns the socket and the thread that drives it. While the thread runs, the buffers, the phase and
// the round trips belong to it alone; other threads may touch only the atomics. The thread holds a
// pointer to this object, so a Peer must stay at one address, which is why main keeps peers behind
// unique_ptr.
class Peer {
public:
    Peer(Role role, int fd) : role_(role), fd_(fd) {}
    ~Peer() {
        // The thread has to be joined before the descriptor is closed, as it may still be polling
        // or reading it.
        Stop();
        if (fd_ >= 0) ::close(fd_);
    }

    void Start(std::atomic<bool>& flooding) {
        // The flag is captured by reference and must outlive the thread; main declares it ahead of
        // both vectors of peers, so it is destroyed after them.
        thread_ = std::thread([this, &flooding] { Run(flooding); });
    }
    void Stop() {
        // The loop looks at stop_ once per round and poll waits at most 1 ms, so the join is
        // short. A second call finds nothing to join and does no harm.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Turns true after the second handshake block and never goes back, even if the connection
    // closes later. It stays false for an Echo peer.
    bool Connected() const { return connected_; }
    const PeerCounters& Counters() const { return counters_; }
    // Milliseconds, sorted; after Stop.
    std::vector<double> RoundTrips() {
        std::sort(roundTrips_.begin(), roundTrips_.end());
        return roundTrips_;
    }

private:
    void Run(std::atomic<bool>& flooding) {
        if (role_ == Role::Echo) phase_ = 2;
        int64_t nextProbe = NowNs();
        std::vector<char> buffer(64 * 1024);
        while (!stop_) {
            // Once flooding is off no new units are made, but the loop still sends what is queued
            // and reads what comes back.
            if (phase_ == 2 && flooding) Pump(nextProbe);
            // POLLOUT is asked for only while bytes are waiting: an idle socket is nearly always
            // writable, so asking every time would make poll return at once and spin. The 1 ms
            // timeout lets the loop notice stop_, flooding and the next probe time on a silent
            // socket.
            pollfd entry{fd_, short(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&entry, 1, 1) < 0) break;
            if (entry.revents & POLLOUT) Flush();
            // A hang-up or an error is also taken to recv, where 0 means that the other side
            // closed and ends the thread. A negative result, such as nothing to read yet, just
            // leads to another round.
            if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (got == 0) break;
                if (got > 0) Received(buffer.data(), size_t(got));
            }
        }
    }

    void Pump(int64_t& nextProbe) {
        if (role_ == Role::Probe) {
            if (NowNs() < nextProbe) return;
            // Counted from now and not from the previous due time, so a late loop does not catch
            // up with a burst of pings.
            nextProbe = NowNs() + int64_t(ProbeEveryMs) * 1000000;
            // A push beside each ping: pings alone would cost the probe its rating.
            const std::string ping = BuildDescriptor(NewGuid(), GnuPing, 2, 0, {});
            // The time is taken before the ping is queued, so any wait in out_ is part of the
            // round trip. The key is the 16-byte id at the start of the descriptor.
            sentAt_[ping.substr(0, 16)] = NowNs();
            Queue(ping + flood_.Push());
            return;
        }
        const size_t before = out_.size();
        // Tops the window up to 96 units. With 96 sent and 90 done, for example, it appends units
        // 96 to 101, and unit 96 brings a query since it divides by 16.
        while (sentUnits_ - doneUnits_ < Window) {
            const size_t at = out_.size();
            flood_.AppendUnit(out_, sentUnits_);
            if (role_ == Role::Echo) {
                echoQueued_ += int64_t(out_.size() - at);
                unitEnds_.push_back(echoQueued_);
            }
            ++sentUnits_;
        }
        // All new units go out in one send where possible. If none was added, leftover bytes wait
        // for POLLOUT.
        if (out_.size() != before) Flush();
    }

    void Queue(const std::string& bytes) {
        out_ += bytes;
        Flush();
    }

    // Sends until out_ is empty or the socket takes no more; the remainder stays in out_ and makes
    // Run ask for POLLOUT.
    void Flush() {
        while (!out_.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection that the other side closed would raise
            // SIGPIPE and end the whole benchmark.
            const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            counters_.sentBytes += sent;
            out_.erase(0, size_t(sent));
        }
    }

    void Received(const char* data, size_t size) {
        // Handshake bytes are counted too; they drop out because Measure takes differences.
        counters_.receivedBytes += int64_t(size);
        if (role_ == Role::Echo) {
            // A unit is done when all its bytes came back.
            echoed_ += int64_t(size);
            // Both sides of the comparison are offsets from the start of the connection. If the
            // first two units were 130 and 80 bytes long, their ends would be 130 and 210, and 150
            // bytes back would finish only the first.
            while (!unitEnds_.empty() && unitEnds_.front() <= echoed_) {
                unitEnds_.pop_front();
                Done();
            }
            return;
        }
        // TCP may cut a header or a payload anywhere, so input gathers in in_ and is consumed only
        // in whole blocks or descriptors.
        in_.append(data, size);
        size_t pos = 0;
        // The node dialled, so its CONNECT block comes first and is answered with 200 OK; its
        // second block ends the handshake. Both may arrive in one read, and bytes after the second
        // are already descriptors, which the next loop takes from the same pos.
        while (phase_ < 2) {
            const size_t end = in_.find("\r\n\r\n", pos);
            if (end == std::string::npos) break;
            pos = end + 4;
            if (phase_ == 0) Queue("GNUTELLA/0.6 200 OK\r\nUser-Agent: bench\r\n\r\n");
            if (++phase_ == 2) connected_ = true;
        }
        while (phase_ == 2 && in_.size() - pos >= GnuHeaderSize) {
            const uint32_t length = ReadLe32(in_.data() + pos + GnuLengthOffset);
            // The payload is not complete yet: pos stays at the header, and the descriptor is
            // parsed again from there after the next read.
            if (in_.size() - pos < GnuHeaderSize + length) break;
            if (uint8_t(in_[pos + GnuTypeOffset]) == GnuPong) {
                if (role_ == Role::Probe) {
                    // A pong carries the id of the ping it answers. Erasing the entry makes a
                    // second pong for that id count for nothing and keeps the map small.
                    const auto sent = sentAt_.find(in_.substr(pos, 16));
                    if (sent != sentAt_.end()) {
                        roundTrips_.push_back(double(NowNs() - sent->second) / 1e6);
                        sentAt_.erase(sent);
                    }
                } else {
                    Done();
                }
            }
            pos += GnuHeaderSize + length;
        }
        // One erase after the loops moves the unfinished tail once instead of once per descriptor.
        in_.erase(0, pos);
    }

    void Done() {
        ++doneUnits_;
        // The thread reckons with its plain doneUnits_ and publishes a copy. Relaxed order is
        // enough since no other data is read on the strength of this number.
        counters_.doneUnits.store(doneUnits_, std::memory_order_relaxed);
    }

    Role role_;
    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    int phase_ = 0; // 0 CONNECT block, 1 final block, 2 descriptors
    Flood flood_;
    std::string in_, out_;
    int64_t sentUnits_ = 0, doneUnits_ = 0;
    std::deque<int64_t> unitEnds_; // echo: byte offset at which each unit in flight ends
    int64_t echoQueued_ = 0, echoed_ = 0;
    std::unordered_map<std::string, int64_t> sentAt_; // probe: nanoseconds by descriptor id
    std::vector<double> roundTrips_;
    PeerCounters counters_;
};

sockaddr_in Loopback(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// The existing flags are read first so that only O_NONBLOCK is added. TCP_NODELAY keeps a small
// ping from being held back until earlier data is acknowledged, which would lengthen the round
// trips.
void MakeNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Listen(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Has to be set before bind; it lets a new run take the port while connections of the last one
    // linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Loopback(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for one connection on a listening socket, up to timeoutMs.
int AcceptOne(int listener, int timeoutMs) {
    pollfd entry{listener, POLLIN, 0};
    // A timeout and a failed poll both give -1.
    if (::poll(&entry, 1, timeoutMs) <= 0) return -1;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) MakeNonBlocking(fd);
    return fd;
}

int Dial(const std::string& from, const std::string& to, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose the source port, while the address makes each echo peer come
    // from its own loopback address.
    const sockaddr_in local = Loopback(from, 0);
    const sockaddr_in remote = Loopback(to, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    // Only after connect: on a non-blocking socket connect would return before the connection
    // stands and be taken for a failure here.
    MakeNonBlocking(fd);
    return fd;
}

// Starts the node binary a second time as a control client for the node with that home and parses
// what it prints. Output that is not a JSON object gives an empty object, whose values read as 0.
QJsonObject Control(const QString& home, const QString& command) {
    QProcess p;
    p.start(NodeBinary(), {"--home", home, "--ctl", command});
    p.waitForFinished(10000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A running total, so callers subtract an earlier reading.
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

struct Totals {
    int64_t pushed = 0, received = 0, units = 0;
};

Totals Sum(const std::vector<std::unique_ptr<Peer>>& peers) {
    Totals t;
    for (const auto& p : peers) {
        t.pushed += p->Counters().sentBytes;
        t.received += p->Counters().receivedBytes;
        t.units += p->Counters().doneUnits;
    }
    return t;
}

// Lets the running peers flood for MeasureMs, after a short warm-up.
Result Measure(const std::vector<std::unique_ptr<Peer>>& peers, std::atomic<bool>& flooding) {
    flooding = true;
    // The windows fill during this time, and the bytes of the warm-up are left out because the
    // first sum is taken after it.
    QThread::msleep(500);
    const Totals before = Sum(peers);
    QElapsedTimer t;
    t.start();
    QThread::msleep(MeasureMs);
    const Totals after = Sum(peers);
    Result r;
    // The time really passed is used, as a sleep can last longer than MeasureMs.
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    flooding = false;
    r.pushed = after.pushed - before.pushed;
    r.received = after.received - before.received;
    r.units = after.units - before.units;
    return r;
}

int RunEcho(quint16 port) {
    QTcpServer server;
    if (!server.listen(QHostAddress("127.0.0.9"), port)) return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so all are taken.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            // As the node's sockets: small writes go out without waiting for acknowledgements.
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
        }
    });
    return QCoreApplication::exec();
}

QString PeerAddress(int i) {
    return "127.0.0." + QString::number(10 + i);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QString(argv[1]) == "--echo") return RunEcho(quint16(atoi(argv[2])));

    QTemporaryDir dir;
    const QString home = dir.path() + "/node";

    // The node dials the six peers that its cache was seeded with; the last one probes.
    std::vector<int> listeners;
    QStringList args{
        "--headless", "--home", home, "--bind", "127.0.0.2", "--port", QString::number(NodePort)};
    // All listeners are open before the node starts, so its first dial to each peer finds someone
    // listening.
    for (int i = 0; i < Peers; ++i) {
        const int fd = Listen(PeerAddress(i).toStdString(), PeerPort);
        if (fd < 0) {
            std::printf("cannot listen on %s\n", qPrintable(PeerAddress(i)));
            return 1;
        }
        listeners.push_back(fd);
        args << "--node" << PeerAddress(i) + ":" + QString::number(PeerPort);
    }
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(NodeBinary(), args);
    std::atomic<bool> flooding{false};
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < Peers; ++i) {
        const int fd = AcceptOne(listeners[size_t(i)], 20000);
        if (fd < 0) {
            std::printf("the node connected to %d of %d peers\n", i, Peers);
            return 1;
        }
        peers.push_back(std::make_unique<Peer>(i == Peers - 1 ? Role::Probe : Role::Flooder, fd));
        // Started at once, so that this peer answers its handshake while the others are still
        // being accepted; flooding is still false.
        peers.back()->Start(flooding);
    }
    for (int fd : listeners)
        ::close(fd);
    QElapsedTimer wait;
    wait.start();
    const auto ready = [&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->Connected(); });
    };
    while (!ready() && wait.elapsed() < 20000)
        QThread::msleep(20);
    // Asked again because the wait also ends by timeout.
    if (!ready()) {
        std::printf("the node did not finish its handshakes with the peers\n");
        return 1;
    }
    QThread::msleep(300);

    const double handledBefore = HandledDescriptors(home);
    const double cpuBefore = CpuSeconds(node.processId());
    const double peersBefore = CpuSeconds(QCoreApplication::applicationPid());
    const Result flood = Measure(peers, flooding);
    const double cpu = CpuSeconds(node.processId()) - cpuBefore;
    const double peersCpu = CpuSeconds(QCoreApplication::applicationPid()) - peersBefore;
    const double handled = HandledDescriptors(home) - handledBefore;
    for (auto& p : peers)
        p->Stop();
    // The probe is the last peer, and its thread must have been stopped before its round trips are
    // read.
    const std::vector<double> trips = peers.back()->RoundTrips();
    Control(home, "quit");
    node.waitForFinished(20000);
    peers.clear();

    // The same peers, the same window, through a plain echo process.
    QProcess echo;
    echo.start(QCoreApplication::applicationFilePath(), {"--echo", QString::number(EchoPort)});
    std::vector<std::unique_ptr<Peer>> echoPeers;
    for (int i = 0; i < Peers; ++i) {
        int fd = -1;
        // The echo process may not be listening yet, so each peer tries up to 100 times, 50 ms
        // apart, which is about 5 s.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            fd = Dial(PeerAddress(i).toStdString(), "127.0.0.9", EchoPort);
            if (fd < 0) QThread::msleep(50);
        }
        if (fd < 0) {
            std::printf("cannot reach the echo process\n");
            return 1;
        }
        echoPeers.push_back(std::make_unique<Peer>(Role::Echo, fd));
        echoPeers.back()->Start(flooding);
    }
    const Result plain = Measure(echoPeers, flooding);
    echoPeers.clear();
    echo.kill();
    echo.waitForFinished();

    // Takes the sorted trip at or just below the wanted rank: with 1001 trips, 0.9 gives index
    // 900. The empty case comes first because size() - 1 would wrap round.
    const auto percentile = [&trips](double p) {
        return trips.empty() ? 0.0 : trips[size_t(p * double(trips.size() - 1))];
    };
    const double floodRate = double(flood.pushed) / flood.seconds;
    const double echoRate = double(plain.pushed) / plain.seconds;
    std::printf("descriptors handled by GnuMessages: %.0f per second\n", handled / flood.seconds);
    std::printf("node CPU time per handled descriptor: %.2f us\n",
                handled > 0 ? cpu / handled * 1e6 : 0.0);
    std::printf("node CPU use during the flood: %.0f %% of a core\n", cpu / flood.seconds * 100);
    std::printf("peers' CPU use during the flood: %.0f %% of a core\n",
                peersCpu / flood.seconds * 100);
    std::printf("bytes pushed by the peers into the node: %.2f MB/s\n", floodRate / 1e6);
    std::printf("bytes forwarded and answered by the node: %.2f MB/s\n",
                double(flood.received) / flood.seconds / 1e6);
    std::printf("bytes pushed by the same peers through a plain echo: %.2f MB/s\n", echoRate / 1e6);
    std::printf("round trip of a lone ping beside the flood: median %.2f ms, 90th percentile "
                "%.2f ms, %zu pings\n",
                percentile(0.5), percentile(0.9), trips.size());
    // Higher is better: 30 MB/s into the node against 100 MB/s through the echo gives 0.300.
    std::printf("ratio: %.3f (goal at least 0.25 of the echo)\n", floodRate / echoRate);
    return 0;
}
