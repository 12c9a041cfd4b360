// A real node attacked as an outsider would: hostile requests with the answers and the
// times within which their sockets close, floods that would take every descriptor, and the
// memory and descriptors the node holds afterwards.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

namespace {
// The range cases lean on this size: valid offsets are 0 to 999, so "bytes=1000-" starts exactly
// one past the end, and the total in "bytes=0-0/1000" is this number.
constexpr int FileSize = 1000;

// Each entry in /proc/PID/fd is one open descriptor. A directory that cannot be read counts as 0,
// so callers first make sure that the pid is positive.
int OpenDescriptors(qint64 pid) {
    return int(QDir(QString("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

// Resident memory in KB.
long ResidentKb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // For "VmRSS:     5120 kB" mid(6) drops the label, trimming removes the padding, and the first
    // field gives 5120. Without such a line the result is -1, as when the file cannot be opened.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A peer socket from its own loopback address.
std::unique_ptr<QTcpSocket> Connect(int fromOctet, const QString& node, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    // Binding before connecting is what sets the source address; port 0 lets the system pick a
    // free one. A failed connection is not reported here: the socket comes back after at most 5 s
    // and the caller has to look at its state.
    socket->bind(QHostAddress(QString("127.0.0.%1").arg(fromOctet)), 0);
    socket->connectToHost(node, port);
    socket->waitForConnected(5000);
    return socket;
}

// Whether the node closed the socket, taking whatever arrived before.
bool ClosedByNode(QTcpSocket& socket, QByteArray& received) {
    // No event loop runs in these tests, so this call with no waiting time is what makes the
    // socket notice new data or a close. Reading comes before the state check so that an answer
    // arriving together with the close is kept.
    socket.waitForReadyRead(0);
    received += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// Each test gets a fresh node with its own directory, so a lowered descriptor limit or a flood
// does not carry over to the next test. SetUp fills port and index, which Request and Fetch need.
class HostileTest : public testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(dir.path() + "/share");
        QFile file(dir.path() + "/share/song.mp3");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(FileSize, 's'));
        file.close();
        ASSERT_TRUE(node.Start()) << node.Log().toStdString();
        port = quint16(node.Command({"status"}).value("port").toInt());
        ASSERT_TRUE(node.Command({"add-share", dir.path() + "/share"}).value("ok").toBool());
        QDeadlineTimer deadline(20000);
        // The file is listed some time after add-share returns, so the library is polled for up to
        // 20 s. An index of 0 stands for "not listed yet"; if it stays 0, the fatal check below
        // keeps the test body from running.
        while (index == 0 && !deadline.hasExpired()) {
            for (const QJsonValue& v : node.Command({"library"}).value("items").toArray())
                if (v.toObject().value("fileName").toString() == "song.mp3")
                    index = v.toObject().value("fileIndex").toInt();
            QThread::msleep(50);
        }
        ASSERT_NE(index, 0);
    }
    // Each test thereby also requires that the node still quits with code 0 after what was done to
    // it.
    void TearDown() override { EXPECT_EQ(node.Quit(), 0) << node.Log().toStdString(); }

    // The headers must bring their own line ends, as in "Range: bytes=0-0\r\n", because only the
    // closing blank line is added here.
    QByteArray Request(const QByteArray& headers) const {
        return "GET /get/" + QByteArray::number(index) + "/song.mp3 HTTP/1.1\r\n" + headers +
               "\r\n";
    }
    // One upload from a fresh address, as curl fetches it.
    QByteArray Fetch(int fromOctet) const {
        // Curl's own limit of 20 s is shorter than the 30 s wait, so curl normally gives up first.
        // Only the body is printed, which lets callers compare the result directly with the file's
        // bytes; a failed connection gives an empty array.
        QProcess curl;
        curl.start("curl",
                   {"-s", "--max-time", "20", "--interface", QString("127.0.0.%1").arg(fromOctet),
                    QString("http://%1:%2/get/%3/song.mp3").arg(Node).arg(port).arg(index)});
        curl.waitForFinished(30000);
        return curl.readAllStandardOutput();
    }

    static constexpr const char* Node = "127.0.0.9";
    QTemporaryDir dir;
    // The home path is taken from dir, so dir has to be declared first: it is then constructed
    // before the node and removed after it.
    NodeProcess node{dir.path() + "/home", {"--bind", Node}};
    quint16 port = 0;
    int index = 0;
};
} // namespace

TEST_F(HostileTest, HostileRequestsGetTheirAnswerAndAreClosedInTime) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool trickle;      // one more byte every second after the bytes
        QByteArray answer; // the start of what the node answers; empty: nothing
        int closedWithinMs;
    };
    // These 327680 bytes hold no line end, so the request they follow never reaches its blank
    // line.
    const QByteArray bigBody = QByteArray(5 * 65536, 'b');
    // The order matters: the last check of this test picks the trickling handshake by its index,
    // 1.
    const Case cases[] = {
        {"silent", "", false, "", 60000},
        {"trickling handshake", "GNUTELLA CONNECT/0.6\r\n\r\n", true, "GNUTELLA/0.6 200 OK", 60000},
        {"unparsable request", "GET /get/x/song.mp3 HTTP/1.1\r\n\r\n", false, "", 10000},
        {"request without its end plus a large body", "GET /get/1/x" + bigBody, false, "", 10000},
        {"range past the end", Request("Range: bytes=1000-\r\n"), false,
         "HTTP/1.1 416 Requested Range Not Satisfiable\r\n\r\n", 10000},
        {"inverted range", Request("Range: bytes=500-100\r\n"), false, "HTTP/1.1 416", 10000},
        {"oversized range", Request("Range: bytes=0-99999999999\r\n"), false, "HTTP/1.1 416",
         10000},
        {"one byte", Request("Range: bytes=0-0\r\n"), false,
         "HTTP/1.1 200 OK\r\nServer: Vandrel 3.3\r\nAccept-Ranges: bytes\r\nContent-Range: "
         "bytes=0-0/1000\r\n\r\ns",
         10000},
        {"a status no node has", Request("User-Agent: Vandrel 3.3.99\r\n"), false,
         "HTTP/1.1 200 OK", 10000},
    };
    // All sockets are open side by side and watched in one loop, so the long waits overlap instead
    // of adding up.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> received(std::size(cases));
    std::vector<qint64> closedAt(std::size(cases), -1);
    int from = 20;
    for (const Case& c : cases) {
        sockets.push_back(Connect(from++, Node, port));
        // A connection that failed is also in the unconnected state, and would pass below for one
        // that the node closed at once.
        ASSERT_EQ(sockets.back()->state(), QAbstractSocket::ConnectedState) << c.what;
        sockets.back()->write(c.bytes);
        sockets.back()->waitForBytesWritten(5000);
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastTrickle = 0;
    // -1 marks a socket still open. The 90 s exceed the longest allowed time of 60 s, so a late
    // close is still measured and told apart from none at all.
    while (std::count(closedAt.begin(), closedAt.end(), -1) > 0 && clock.elapsed() < 90000) {
        const bool trickleNow = clock.elapsed() - lastTrickle >= 1000;
        if (trickleNow) lastTrickle = clock.elapsed();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            if (closedAt[i] >= 0) continue;
            if (trickleNow && cases[i].trickle) sockets[i]->write("X");
            if (ClosedByNode(*sockets[i], received[i])) closedAt[i] = clock.elapsed();
        }
        QThread::msleep(20);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(received[i].startsWith(c.answer))
            << c.what << ": " << received[i].left(80).toStdString();
        // Every array starts with an empty one, so the check above proves nothing for these cases;
        // silence needs its own check.
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(received[i].isEmpty()) << c.what;
        }
        // Needed beside the upper limit, which the -1 of a socket never closed would satisfy.
        EXPECT_GE(closedAt[i], 0) << c.what << " is never closed";
        EXPECT_LE(closedAt[i], c.closedWithinMs) << c.what;
    }
    EXPECT_GE(closedAt[1], 25000) << "the trickling handshake lives until its time is up";
}

TEST_F(HostileTest, HundredsOfHostileConnectionsLeaveMemoryAndDescriptorsBounded) {
    const qint64 pid = node.Pid();
    ASSERT_GT(pid, 0);
    // Fetching before the two measurements puts whatever a first upload makes the node allocate or
    // open into the baseline.
    EXPECT_FALSE(Fetch(10).isEmpty());
    const int descriptorsBefore = OpenDescriptors(pid);
    const long memoryBefore = ResidentKb(pid);
    const QByteArray attacks[] = {
        "GET /get/1/x" + QByteArray(5 * 65536, 'b'),
        "GET /get/x/y HTTP/1.1\r\n\r\n",
        Request("Range: bytes=5000-\r\n"),
        Request("Range: bytes=0-0\r\n") + QByteArray(65536, 'c'),
    };
    for (int round = 0; round < 300; ++round) {
        // Rounds 0 to 199 use the addresses .20 to .219, and the last 100 rounds start again at
        // .20. The socket is destroyed at the end of its round, so the attacks come one after
        // another, 75 of each kind.
        auto socket = Connect(20 + round % 200, Node, port);
        socket->write(attacks[round % 4]);
        socket->waitForBytesWritten(5000);
        socket->waitForDisconnected(10000);
    }
    QDeadlineTimer deadline(30000);
    // The node may close its side a little later than the client, so the count gets up to 30 s to
    // settle within 8 of the baseline.
    while (OpenDescriptors(pid) > descriptorsBefore + 8 && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_LE(OpenDescriptors(pid), descriptorsBefore + 8);
    EXPECT_LT(ResidentKb(pid) - memoryBefore, 32 * 1024) << "KB more after 300 attacks";
    EXPECT_EQ(Fetch(11), QByteArray(FileSize, 's'));
}

TEST_F(HostileTest, AFloodOfSocketsUnderALowLimitLeavesControlAndUploadsWorking) {
    const qint64 pid = node.Pid();
    ASSERT_GT(pid, 0);
    // Sets the soft and the hard limit of the running node from outside; without privileges it
    // cannot raise the hard limit again.
    const rlimit low{160, 160};
    ASSERT_EQ(prlimit(pid_t(pid), RLIMIT_NOFILE, &low, nullptr), 0);
    // Silent sockets from many addresses, more than the node has descriptors.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // Four sockets per address, from .20 to .119. Their state is not checked, since with 400
    // sockets against a limit of 160 some may well not be served.
    for (int i = 0; i < 400; ++i)
        flood.push_back(Connect(20 + i / 4, Node, port));
    QThread::msleep(200);
    // With a limit of 160 and 32 kept back, at most 128 descriptors may be open while the flood
    // lasts.
    EXPECT_LE(OpenDescriptors(pid), 160 - 32) << "the reserve stays free";
    EXPECT_EQ(node.Command({"status"}).value("state").toString(), "running")
        << "the control socket answers while the node is full";
    flood.clear();
    QDeadlineTimer deadline(30000);
    QByteArray body;
    // Clearing the flood closes its sockets, but the node needs time to release them, so fetches
    // that fail or come back short are repeated until the whole file arrives.
    while ((body = Fetch(12)) != QByteArray(FileSize, 's') && !deadline.hasExpired())
        QThread::msleep(200);
    EXPECT_EQ(body, QByteArray(FileSize, 's')) << "uploads are served again";
    EXPECT_EQ(node.Command({"status"}).value("state").toString(), "running");
}

TEST_F(HostileTest, TheControlSocketComesBackAfterItsAcceptsFailed) {
    const qint64 pid = node.Pid();
    ASSERT_GT(pid, 0);
    const rlimit low{128, 128};
    ASSERT_EQ(prlimit(pid_t(pid), RLIMIT_NOFILE, &low, nullptr), 0);
    // Control clients are not peers: they can take every descriptor, until an accept fails.
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    // 160 clients exceed the limit of 128 even before the node's own descriptors count. The vector
    // keeps them all connected until it is cleared, and failed connections are expected.
    for (int i = 0; i < 160; ++i) {
        clients.push_back(std::make_unique<QLocalSocket>());
        clients.back()->connectToServer(node.Home() + "/Vandrel.ctl");
        clients.back()->waitForConnected(1000);
    }
    QThread::msleep(300);
    clients.clear();
    QDeadlineTimer deadline(20000);
    // A reply without a state reads as an empty string, so the loop simply tries again until the
    // node answers or 20 s have passed.
    while (node.Command({"status"}, 2000).value("state").toString() != "running" &&
           !deadline.hasExpired())
        QThread::msleep(200);
    EXPECT_EQ(node.Command({"status"}).value("state").toString(), "running");
    EXPECT_EQ(Fetch(13), QByteArray(FileSize, 's'));
}
