// What a node costs while it has nothing to do: CPU time per wall second of a node with an
// empty home, of a node with six connected idle Gnutella peers and a library of 10,000
// files, and of a node alone with a share of 20,000 files in 200 directories, against a bare
// Qt event loop with a 10 ms timer (with GLib's main loop and with Qt's own dispatcher), all
// in the same run.
//
//   bench_idle [SECONDS]      (default 30 per measurement)
#include "ProcessCpu.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Guid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
// Measures the CPU time that idle node processes use, next to a bare Qt event loop run as a child
// of this program. main measures one case after another: the bare loops, a node with an empty
// home, a node with a library and simulated peers, and a node with a large share. The peers live
// in this process, so waiting is done through Pump, which keeps their sockets and timers running.
// The nodes all use the same address and port, so each must have ended before the next one starts.
constexpr int Peers = 6;
constexpr int LibraryFiles = 10000;
constexpr int ShareDirectories = 200;
constexpr int ShareFiles = 20000;
// Text because it is passed on the node's command line.
const QString NodePort = "27501";
constexpr quint16 PeerPort = 27500;

// processEvents returns as soon as nothing is pending, so this loop keeps this process busy while
// it waits. The figures are not affected, because CorePercent reads the CPU time of another
// process.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Percent of one core that the process used over the given time, while this process keeps
// its own peers served.
double CorePercent(qint64 pid, int seconds) {
    const double before = CpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    return 100.0 * (CpuSeconds(pid) - before) / (t.elapsed() / 1000.0);
}

// Runs the node's binary as a control client. The wait blocks without serving this process's
// events, so the peers stand still during it. On failure the object is empty and the callers read
// default values from it.
QJsonObject Control(const QString& home, const QStringList& command) {
    QProcess p;
    p.start(VANDREL_BINARY, QStringList{"--home", home, "--ctl"} + command);
    p.waitForFinished(20000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition()) return true;
        Pump(200);
    }
    // One last check, so that a condition met during the final Pump still counts.
    return condition();
}

// A Gnutella peer that accepts the node's connection, answers its pings and says hello now
// and then, as a quiet peer on the network does.
struct Peer {
    // Owned by the server that accepted it, so the servers have to outlive any use of it.
    QTcpSocket* socket = nullptr;
    // Bytes received but not yet handled; a header block or descriptor may be split over several
    // reads.
    std::string in;
    int phase = 0; // 0 CONNECT block, 1 final block, 2 descriptors

    void Read() {
        const QByteArray data = socket->readAll();
        in.append(data.constData(), size_t(data.size()));
        // Both handshake blocks can arrive in one read, so this loops. The first is answered with
        // 200 OK, the second only moves the phase to 2, and whatever follows it is handled as
        // descriptors below.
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
            // An incomplete descriptor stays in the buffer until more data comes. Since pos only
            // moves past complete ones, it never exceeds in.size() and the unsigned subtraction
            // cannot wrap.
            if (in.size() - pos < GnuHeaderSize + length) break;
            if (uint8_t(in[pos + GnuTypeOffset]) == GnuPing) {
                TGuid id;
                // The pong carries the id of the ping, which is how Gnutella matches an answer to
                // its request.
                std::memcpy(id.data(), in.data() + pos, id.size());
                const std::string reply =
                    BuildDescriptor(id, GnuPong, 1, 0, BuildPongPayload(GnuPongInfo{}));
                socket->write(reply.data(), qint64(reply.size()));
            }
            pos += GnuHeaderSize + length;
        }
        in.erase(0, pos);
    }
    void Hello() {
        // A ping sent before the handshake is over would end up among its header lines.
        if (phase != 2) return;
        const std::string ping = BuildDescriptor(NewGuid(), GnuPing, 1, 0, {});
        socket->write(ping.data(), qint64(ping.size()));
    }
};

// Owns one headless node process and stops it on destruction, so a block scope in main, or an
// early return through Fail, also ends the node.
class Node {
public:
    Node(QString home, QStringList extra) : home_(std::move(home)), extra_(std::move(extra)) {}
    ~Node() { Stop(); }
    bool Start() {
        process_.setStandardOutputFile(QProcess::nullDevice());
        // The log lies beside the home directory, not inside it.
        process_.setStandardErrorFile(home_ + ".log");
        process_.start(VANDREL_BINARY, QStringList{"--headless", "--home", home_, "--bind",
                                                   "127.0.0.2", "--port", NodePort} +
                                           extra_);
        if (!process_.waitForStarted(10000)) return false;
        return WaitFor([&] { return Control(home_, {"status"}).value("state") == "running"; },
                       60000);
    }
    // Asks the node to quit and kills it only if it is still running after 30 s; the last wait
    // collects the killed process. A second call returns at once, so the destructor may follow an
    // explicit Stop.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        Control(home_, {"quit"});
        if (!process_.waitForFinished(30000)) process_.kill();
        process_.waitForFinished(5000);
    }
    qint64 Pid() const { return process_.processId(); }
    const QString& Home() const { return home_; }

private:
    QString home_;
    QStringList extra_;
    QProcess process_;
};

// Runs in the child process started with --bare. Nothing here ends the loop; the parent kills the
// process after measuring.
int RunBare() {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(10);
    return QCoreApplication::exec();
}

int Fail(const char* why) {
    std::printf("not runnable: %s\n", why);
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && QString(argv[1]) == "--bare") return RunBare();
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    QTemporaryDir dir;

    // The bare loop with GLib's main loop, which a window uses, and with Qt's own
    // dispatcher, which the headless node uses.
    const auto bareLoop = [seconds](bool withGlib) {
        QProcess bare;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt picks its dispatcher when the application object is created, so the choice has to be
        // in the child's environment before it starts.
        if (!withGlib) environment.insert("QT_NO_GLIB", "1");
        bare.setProcessEnvironment(environment);
        bare.start(QCoreApplication::applicationFilePath(), {"--bare"});
        if (!bare.waitForStarted(10000)) return -1.0;
        // Leaves the start-up cost out of the measurement.
        Pump(500);
        const double percent = CorePercent(bare.processId(), seconds);
        bare.kill();
        bare.waitForFinished();
        return percent;
    };
    const double barePercent = bareLoop(true);
    const double bareOwnPercent = bareLoop(false);
    if (barePercent < 0 || bareOwnPercent < 0) return Fail("the bare event loop does not start");

    double emptyPercent = 0;
    {
        Node node(dir.path() + "/empty", {});
        if (!node.Start()) return Fail("the node with an empty home does not start");
        Pump(2000);
        emptyPercent = CorePercent(node.Pid(), seconds);
    }

    // A home whose shared download directory holds the library files.
    const QString home = dir.path() + "/busy";
    {
        // This first run prepares the home: the loop below creates no directory and needs Download
        // to exist already.
        Node first(home, {});
        if (!first.Start()) return Fail("the node does not start");
    }
    for (int i = 0; i < LibraryFiles; ++i) {
        QFile f(QString("%1/Download/idle file %2.mp3").arg(home).arg(i));
        if (!f.open(QIODevice::WriteOnly)) return Fail("cannot write the library files");
        // File 205 gets 69 bytes of 'x'. Size and letter together repeat every 2600 files, so the
        // target of 10,000 relies on files with equal content being counted separately.
        f.write(QByteArray(64 + i % 200, char('a' + i % 26)));
    }
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<std::unique_ptr<Peer>> peers;
    QStringList extra;
    for (int i = 0; i < Peers; ++i) {
        auto server = std::make_unique<QTcpServer>();
        const QString address = "127.0.0." + QString::number(20 + i);
        if (!server->listen(QHostAddress(address), PeerPort)) return Fail("cannot listen");
        QTcpServer* raw = server.get();
        QObject::connect(raw, &QTcpServer::newConnection, [raw, &peers] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* s = raw->nextPendingConnection()) {
                auto peer = std::make_unique<Peer>();
                peer->socket = s;
                Peer* p = peer.get();
                // The raw pointer stays valid when the vector grows, because the vector moves only
                // the unique_ptr and not the Peer.
                QObject::connect(s, &QTcpSocket::readyRead, s, [p] { p->Read(); });
                peers.push_back(std::move(peer));
            }
        });
        servers.push_back(std::move(server));
        extra << "--node" << address + ":" + QString::number(PeerPort);
    }
    QTimer hello;
    QObject::connect(&hello, &QTimer::timeout, [&] {
        for (auto& p : peers)
            p->Hello();
    });
    hello.start(5000);

    // The node cache of an existing home is seeded only by add-node.
    Node node(home, {});
    if (!node.Start()) return Fail("the node with a library does not start");
    for (int i = 0; i < Peers; ++i)
        Control(home, {"add-node",
                       "127.0.0." + QString::number(20 + i) + ":" + QString::number(PeerPort)});
    const bool libraryReady = WaitFor(
        [&] {
            return Control(home, {"status"}).value("counts").toObject().value("library").toInt() >=
                   LibraryFiles;
        },
        300000);
    if (!libraryReady) return Fail("the library did not reach 10,000 files");
    const auto connected = [&] {
        int n = 0;
        // Peers of closed connections stay in the vector, so the socket's state is tested as well
        // as the phase.
        for (auto& p : peers)
            n += p->phase == 2 && p->socket->state() == QAbstractSocket::ConnectedState;
        return n;
    };
    if (!WaitFor([&] { return connected() >= Peers; }, 60000))
        return Fail("the node did not connect to its six peers");
    Pump(3000);
    const double busyPercent = CorePercent(node.Pid(), seconds);
    // Counted before Stop, which closes the connections, to show whether the peers stayed for the
    // whole measurement.
    const int stillConnected = connected();
    // The object lives until main returns, so it is stopped here to free the port for the next
    // nodes.
    node.Stop();

    // A share of many files in many directories: its walks are what an idle node could
    // spend its time on.
    const QString shareHome = dir.path() + "/share";
    {
        Node first(shareHome, {});
        if (!first.Start()) return Fail("the node for the share does not start");
    }
    for (int i = 0; i < ShareFiles; ++i) {
        const QString directory =
            QString("%1/Download/dir %2").arg(shareHome).arg(i % ShareDirectories);
        // The first 200 files each fall into a different directory, so each directory is created
        // just before its first file. File 4321 goes to "dir 121".
        if (i < ShareDirectories) QDir().mkpath(directory);
        QFile f(QString("%1/shared file %2.mp3").arg(directory).arg(i));
        if (!f.open(QIODevice::WriteOnly)) return Fail("cannot write the shared files");
        f.write(QByteArray(64 + i % 200, char('a' + i % 26)));
    }
    double sharePercent = 0;
    {
        Node sharing(shareHome, {});
        if (!sharing.Start()) return Fail("the node with the share does not start");
        const bool shared = WaitFor(
            [&] {
                return Control(shareHome, {"status"})
                           .value("counts")
                           .toObject()
                           .value("library")
                           .toInt() >= ShareFiles;
            },
            600000);
        if (!shared) return Fail("the library did not reach the 20,000 shared files");
        Pump(3000);
        sharePercent = CorePercent(sharing.Pid(), seconds);
    }

    std::printf("bare Qt event loop with a 10 ms timer: %.2f %% of a core\n", barePercent);
    std::printf("bare Qt event loop with a 10 ms timer, Qt's own dispatcher as the headless "
                "node: %.2f %% of a core\n",
                bareOwnPercent);
    std::printf("node with an empty home: %.2f %% of a core (goal below 1)\n", emptyPercent);
    std::printf("node with %d idle peers and %d library files: %.2f %% of a core (goal below 1)\n",
                Peers, LibraryFiles, busyPercent);
    std::printf("peers still connected at the end: %d of %d\n", stillConnected, Peers);
    std::printf("node alone with a share of %d files in %d directories: %.2f %% of a core (goal "
                "below 1)\n",
                ShareFiles, ShareDirectories, sharePercent);
    // The bare loops are left out. The value is already a percentage, so 0.80 means 0.8 percent of
    // a core, not 80.
    const double worst = std::max({emptyPercent, busyPercent, sharePercent});
    std::printf("ratio: %.2f (goal below 1: the busier node's %% of a core)\n", worst);
    return 0;
}
