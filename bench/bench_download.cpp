// A download of one large file over loopback between real headless nodes: from one source and
// from two, against curl fetching the same file from the same source with the form of request
// the nodes send, all in the same run. Then the same file from a servent of today's network
// (a child process of this program that caps each answer, keeps connections open and bans
// an address that opens too many), against a client that asks it again on one connection.
// Reports the rates, where the downloading node's time goes, the bytes the sources sent, and
// its peak memory above idle. A step that the build cannot do yet ends the run with
// "not yet runnable: <reason>".
//
//   bench_download [SIZE_MB]      (default 200)
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "platform/Guid.h"

namespace {
const QString Port = "26530";
constexpr quint16 ServentPort = 26531;
const QString ServentAddress = "127.0.0.8";
const QString FileName = "vandrelbench sample.mp3";
// A node does not answer a text it answered lately, so each phase searches its own word.
const QString FirstKeyword = "vandrelbench";
const QString SecondKeyword = "sample";
const QString ThirdKeyword = "vandrelbench sample";
constexpr int PollMs = 100;

// Ends the run; the nodes are stopped on the way out.
struct NotRunnableError {
    QString reason;
};

[[noreturn]] void NotRunnable(const QString& reason) {
    throw NotRunnableError{reason};
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition()) return true;
        QThread::msleep(PollMs);
    }
    return condition();
}

class Node {
public:
    Node(QString home, QString address, QStringList extra = {})
        : home_(std::move(home)), address_(std::move(address)), extra_(std::move(extra)) {}
    ~Node() { Stop(); }

    bool Start() {
        process_ = std::make_unique<QProcess>();
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(home_ + ".log");
        process_->start(VANDREL_BINARY, QStringList{"--headless", "--home", home_, "--bind",
                                                    address_, "--port", Port} +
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
    // The answer, or the end of the run when the node does not know the command.
    QJsonObject Require(const QStringList& words) const {
        const QJsonObject answer = Command(words);
        const QString error = answer.value("error").toString();
        if (error.startsWith("unknown command"))
            NotRunnable("node " + address_ + " has no command " + words.front());
        return answer;
    }
    qint64 Pid() const { return process_ ? process_->processId() : 0; }
    const QString& Home() const { return home_; }
    const QString& Address() const { return address_; }

private:
    QString home_, address_;
    QStringList extra_;
    std::unique_ptr<QProcess> process_;
};

// The servent of today's network, run as a child process: one port for its Gnutella peer
// and its HTTP uploads. A query with the keyword gets a hit for the file; a GET gets at most
// 512 KB on the first answer of a connection and up to 4 MB on later ones, in the standard
// "Content-Range: bytes N-M/T" form; the connection stays open unless the request asks to
// close; an address that opens more than five connections a minute is answered 429.
constexpr uint32_t ServentIndex = 77;
constexpr qint64 FirstAnswer = 512 * 1024;
constexpr qint64 LaterAnswer = 4 * 1024 * 1024;

class Servent : public QObject {
public:
    Servent(const QString& path, QString keyword) : keyword_(std::move(keyword)) {
        file_.setFileName(path);
        file_.open(QIODevice::ReadOnly);
        clock_.start();
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    bool Listen(const QString& address, quint16 port) {
        address_ = address;
        port_ = port;
        return server_.listen(QHostAddress(address), port);
    }

private:
    struct Peer {
        QByteArray in;
        int state = 0; // 0 first bytes, 1 Gnutella handshake answered, 2 descriptors, 3 HTTP
        int answers = 0;
        qint64 left = 0, at = 0; // body still to send and its offset
        bool closeAfter = false;
    };

    void Accept() {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            auto peer = std::make_shared<Peer>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, peer] { Read(s, *peer); });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s, peer] { Pump(s, *peer); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void Read(QTcpSocket* s, Peer& p) {
        p.in += s->readAll();
        if (p.state == 0) {
            if (p.in.startsWith("GNUTELLA")) {
                if (!p.in.contains("\r\n\r\n")) return;
                p.in.remove(0, p.in.indexOf("\r\n\r\n") + 4);
                s->write("GNUTELLA/0.6 200 OK\r\nUser-Agent: Servent/6.9\r\n\r\n");
                p.state = 1;
            } else if (p.in.startsWith("GET")) {
                p.state = 3;
                std::vector<qint64>& times = connections_[s->peerAddress().toString()];
                const qint64 now = clock_.elapsed();
                std::erase_if(times, [now](qint64 t) { return now - t > 60000; });
                times.push_back(now);
                if (times.size() > 5) {
                    s->write("HTTP/1.1 429 Too Many Requests\r\nServer: Servent/6.9\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                    return;
                }
            }
        }
        if (p.state == 1) {
            if (!p.in.contains("\r\n\r\n")) return;
            p.in.remove(0, p.in.indexOf("\r\n\r\n") + 4);
            p.state = 2;
        }
        if (p.state == 2) Descriptors(s, p);
        if (p.state == 3) Requests(s, p);
    }

    void Descriptors(QTcpSocket* s, Peer& p) {
        while (p.in.size() >= qsizetype(GnuHeaderSize)) {
            const uint32_t length = ReadLe32(p.in.constData() + GnuLengthOffset);
            if (p.in.size() < qsizetype(GnuHeaderSize + length)) return;
            const std::string descriptor(p.in.constData(), GnuHeaderSize + length);
            p.in.remove(0, qsizetype(GnuHeaderSize + length));
            if (uint8_t(descriptor[GnuTypeOffset]) != GnuQuery) continue;
            const auto query =
                ParseQueryPayload(std::string_view(descriptor).substr(GnuHeaderSize));
            if (!query || QString::fromUtf8(query->text.data(), qsizetype(query->text.size()))
                                  .compare(keyword_, Qt::CaseInsensitive) != 0)
                continue;
            TGuid id;
            std::copy_n(descriptor.begin(), id.size(), id.begin());
            const std::string name = FileName.toStdString();
            const GnuHitFile files[] = {{ServentIndex, uint32_t(file_.size()), name}};
            const quint32 v4 = QHostAddress(address_).toIPv4Address();
            const GnuIp ip{uint8_t(v4 >> 24), uint8_t(v4 >> 16), uint8_t(v4 >> 8), uint8_t(v4)};
            const std::string hit = BuildDescriptor(
                id, GnuQueryHit, 7, 0, BuildQueryHitPayload(port_, ip, 400, files, NewGuid()));
            s->write(hit.data(), qint64(hit.size()));
        }
    }

    void Requests(QTcpSocket* s, Peer& p) {
        while (p.left == 0) {
            const qsizetype end = p.in.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray request = p.in.left(end);
            p.in.remove(0, end + 4);
            const qsizetype at = request.indexOf("Range: bytes=");
            const qint64 start = at < 0 ? 0 : request.mid(at + 13).split('-')[0].toLongLong();
            const qint64 size = file_.size();
            const qint64 cap = p.answers++ == 0 ? FirstAnswer : LaterAnswer;
            const qint64 last = std::min(size, start + cap) - 1;
            p.closeAfter = request.toLower().contains("connection: close");
            // The downloader draws its request's form per connection, and half the forms ask
            // to close: such a connection ends after its first 512 KB.
            if (p.answers == 1) {
                std::printf("capping servent: connection %d from %s, first request asks to "
                            "close: %s\n",
                            ++httpConnections_, qPrintable(s->peerAddress().toString()),
                            p.closeAfter ? "yes" : "no");
                std::fflush(stdout); // the servent is killed at the end
            }
            if (start >= size) {
                s->write("HTTP/1.1 416 Requested Range Not Satisfiable\r\nServer: "
                         "Servent/6.9\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            s->write(QString("HTTP/1.1 206 Partial Content\r\nServer: Servent/6.9\r\n"
                             "Content-Range: bytes %1-%2/%3\r\nContent-Length: %4\r\n%5\r\n")
                         .arg(start)
                         .arg(last)
                         .arg(size)
                         .arg(last - start + 1)
                         .arg(p.closeAfter ? "Connection: close\r\n" : "")
                         .toLatin1());
            p.at = start;
            p.left = last - start + 1;
            Pump(s, p);
        }
    }

    // The body in pieces, as the socket takes them.
    void Pump(QTcpSocket* s, Peer& p) {
        while (p.left > 0 && s->bytesToWrite() < 1024 * 1024) {
            file_.seek(p.at);
            const QByteArray chunk = file_.read(std::min<qint64>(p.left, 256 * 1024));
            if (chunk.isEmpty()) return;
            s->write(chunk);
            p.at += chunk.size();
            p.left -= chunk.size();
        }
        if (p.left > 0 || p.state != 3) return;
        if (p.closeAfter)
            s->disconnectFromHost();
        else if (!p.in.isEmpty())
            Requests(s, p);
    }

    QString keyword_, address_;
    quint16 port_ = 0;
    QFile file_;
    QTcpServer server_;
    QElapsedTimer clock_;
    int httpConnections_ = 0;
    std::map<QString, std::vector<qint64>> connections_;
};

int RunServent(const QString& address, quint16 port, const QString& path, const QString& keyword) {
    Servent servent(path, keyword);
    if (!servent.Listen(address, port)) return 1;
    return QCoreApplication::exec();
}

// What a client that asks again on one connection takes to fetch the file from the servent;
// 0 when it failed.
double KeepAliveClientSeconds(const QString& address, quint16 port, qint64 size,
                              const QString& out) {
    QTcpSocket socket;
    socket.bind(QHostAddress("127.0.0.9"));
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(5000)) return 0;
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    QElapsedTimer t;
    t.start();
    QByteArray buffer;
    for (qint64 have = 0; have < size;) {
        socket.write(QString("GET /get/%1/%2 HTTP/1.1\r\nHost: %3:%4\r\nRange: bytes=%5-\r\n\r\n")
                         .arg(ServentIndex)
                         .arg(QString(QUrl::toPercentEncoding(FileName)))
                         .arg(address)
                         .arg(port)
                         .arg(have)
                         .toLatin1());
        qsizetype end = -1;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!socket.waitForReadyRead(10000)) return 0;
            buffer += socket.readAll();
        }
        const QByteArray head = buffer.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qint64 length = at < 0 ? 0 : head.mid(at + 15).split('\r')[0].trimmed().toLongLong();
        if (length <= 0) return 0;
        buffer.remove(0, end + 4);
        while (buffer.size() < length) {
            if (!socket.waitForReadyRead(10000)) return 0;
            buffer += socket.readAll();
        }
        file.write(buffer.left(length));
        buffer.remove(0, length);
        have += length;
    }
    return t.elapsed() / 1000.0;
}

// A field of /proc/PID/status in kB.
double ProcStatusKb(qint64 pid, const char* field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ')[0].toDouble();
    return 0;
}

// Bytes that follow a generator, so that no two windows of the file look alike.
bool WriteSampleFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < size;) {
        for (uint64_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const qint64 n = std::min<qint64>(qint64(block.size() * 8), size - written);
        if (file.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
        written += n;
    }
    return true;
}

bool SameContent(const QString& a, const QString& b) {
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
        return false;
    while (!x.atEnd())
        if (x.read(1 << 20) != y.read(1 << 20)) return false;
    return true;
}

// A node whose home exists and whose download directory (shared by a new home) holds the
// sample file, restarted so that its start-up finds the file.
void PrepareSharingHome(Node& node, const QString& sample) {
    if (!node.Start()) NotRunnable("node " + node.Address() + " does not start");
    node.Stop();
    if (!QFile::copy(sample, node.Home() + "/Download/" + FileName))
        NotRunnable("cannot place the sample file in " + node.Home());
}

struct LibraryFile {
    qint64 index = 0;
};

std::optional<LibraryFile> SharedSample(const Node& node) {
    for (const QJsonValue& v : node.Require({"library"}).value("items").toArray()) {
        const QJsonObject f = v.toObject();
        if (f.value("fileName").toString() == FileName)
            return LibraryFile{qint64(f.value("fileIndex").toDouble())};
    }
    return std::nullopt;
}

struct Transfer {
    double seconds = 0;         // from "download" to the completed state
    double transferSeconds = 0; // until every byte was present (finishing)
    double assemblySeconds = 0; // finishing to completed
    double peakAboveIdleMb = 0;
    bool identical = false;
    // Per source: share of the polls with a block fetch, a probe, a verification, none.
    std::map<QString, std::array<int, 4>> kinds;
    int polls = 0;
    // Per source: how its upload side answered the downloader's requests.
    std::map<QString, QJsonObject> answers;
    // Per source: the bytes its library counts as uploaded for this download.
    std::map<QString, double> uploaded;
};

double UploadedBytes(const Node& source) {
    for (const QJsonValue& v : source.Require({"library"}).value("items").toArray()) {
        const QJsonObject f = v.toObject();
        if (f.value("fileName").toString() == FileName) return f.value("uploadedBytes").toDouble();
    }
    return 0;
}

QJsonObject UploadAnswers(const Node& source) {
    return source.Require({"uploads"}).value("answers").toObject();
}

// Waits until the source has uploaded nothing over the last 20 seconds: its admission rule
// weighs that rate, so each timed client meets the source in the same state.
void WaitUntilRested(const Node& source) {
    const bool rested = WaitFor(
        [&] { return source.Require({"uploads"}).value("recentRate").toDouble(-1) == 0; }, 90000);
    if (!rested) NotRunnable("source " + source.Address() + " shows no upload rate at rest");
}

// What changed in the counts between two answers of "uploads".
QJsonObject AnswersSince(const QJsonObject& before, const QJsonObject& after) {
    QJsonObject delta;
    for (auto it = after.begin(); it != after.end(); ++it)
        delta[it.key()] = it.value().toDouble() - before.value(it.key()).toDouble();
    return delta;
}

// Searches for the sample on the downloading node, starts the download of the result with the
// expected number of sources and follows it to the end.
Transfer Download(Node& downloader, const QString& keyword, const std::vector<const Node*>& sources,
                  qint64 size, const QString& sample, size_t expectedSources = 0) {
    if (expectedSources == 0) expectedSources = sources.size();
    std::vector<QJsonObject> answersBefore;
    std::vector<double> uploadedBefore;
    for (const Node* source : sources) {
        answersBefore.push_back(UploadAnswers(*source));
        uploadedBefore.push_back(UploadedBytes(*source));
    }
    const double idleKb = ProcStatusKb(downloader.Pid(), "VmRSS:");
    downloader.Require({"add-search", "--contains", keyword});
    bool found = WaitFor(
        [&] {
            const QJsonArray results =
                downloader.Require({"results", "1"}).value("items").toArray();
            return !results.isEmpty() &&
                   size_t(results[0].toObject().value("sources").toArray().size()) >=
                       expectedSources;
        },
        120000);
    if (!found)
        NotRunnable(QString("the search found no result with %1 source(s)").arg(expectedSources));

    for (const Node* source : sources)
        WaitUntilRested(*source);
    Transfer t;
    QElapsedTimer clock;
    clock.start();
    const QJsonObject started = downloader.Require({"download", "1", "1"});
    if (!started.value("ok").toBool())
        NotRunnable("download: " + started.value("error").toString());
    const int id = started.value("id").toInt(-1);
    const QString number = QString::number(id);
    bool finishing = false;
    const bool done = WaitFor(
        [&] {
            int state = -1;
            for (const QJsonValue& v : downloader.Require({"downloads"}).value("items").toArray())
                if (v.toObject().value("id").toInt(-2) == id)
                    state = v.toObject().value("state").toInt();
            if (state < 0) return false;
            if (state >= 2 && !finishing) {
                finishing = true;
                t.transferSeconds = clock.elapsed() / 1000.0;
            }
            ++t.polls;
            for (const QJsonValue& v :
                 downloader.Command({"download-sources", number}).value("items").toArray()) {
                const QJsonObject s = v.toObject();
                const int kind = s.value("connectionKind").toInt();
                if (kind >= 0 && kind < 4) ++t.kinds[s.value("address").toString()][size_t(kind)];
            }
            return state == 3;
        },
        30 * 60000);
    if (!done) NotRunnable("the download did not complete within 30 minutes");
    t.seconds = clock.elapsed() / 1000.0;
    t.assemblySeconds = t.seconds - t.transferSeconds;
    for (size_t i = 0; i < sources.size(); ++i) {
        t.answers[sources[i]->Address()] =
            AnswersSince(answersBefore[i], UploadAnswers(*sources[i]));
        t.uploaded[sources[i]->Address()] = UploadedBytes(*sources[i]) - uploadedBefore[i];
    }
    t.peakAboveIdleMb = (ProcStatusKb(downloader.Pid(), "VmHWM:") - idleKb) / 1024.0;
    t.identical = SameContent(sample, downloader.Home() + "/Download/" + FileName) &&
                  QFileInfo(downloader.Home() + "/Download/" + FileName).size() == size;
    return t;
}

// The time stamp of the first line of a node's log that holds the text; invalid when none.
QDateTime LogTime(const Node& node, const QString& text) {
    QFile log(node.Home() + ".log");
    if (!log.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains(text.toUtf8()))
            return QDateTime::fromString(QString::fromLatin1(line.left(23)),
                                         "yyyy-MM-dd HH:mm:ss.zzz");
    return {};
}

// What a new block costs before its first byte, against what a running connection fetches
// meanwhile: a split of a running fetch is worth a request only for a far part larger than
// that.
struct BlockStart {
    double requestMs = -1; // from the download's start to the source serving the request
    double pieceMBps = -1; // the first piece, from the source serving it to its end
};

BlockStart MeasureBlockStart(const Node& downloader, const Node& source) {
    BlockStart b;
    const QDateTime added = LogTime(downloader, "downloads: download ");
    const QDateTime served = LogTime(source, "to " + downloader.Address() + ": serving");
    const QDateTime piece = LogTime(downloader, "downloads: piece at 0 of");
    if (!added.isValid() || !served.isValid() || !piece.isValid()) return b;
    b.requestMs = double(added.msecsTo(served));
    const double seconds = served.msecsTo(piece) / 1000.0;
    if (seconds > 0) b.pieceMBps = 10.0 / seconds; // pieces of a large file are 10 MB
    return b;
}

void Report(const char* label, const Transfer& t, qint64 size, double linkSeconds) {
    std::printf("%s rate: %.2f MB/s\n", label, size / 1048576.0 / t.seconds);
    std::printf("%s total: %.1f s\n", label, t.seconds);
    std::printf("%s transfer until every byte present: %.1f s\n", label, t.transferSeconds);
    std::printf("%s assembly: %.1f s\n", label, t.assemblySeconds);
    std::printf("%s bytes at the rate of curl: %.2f s, the rest waiting between pieces\n", label,
                linkSeconds);
    std::printf("%s peak memory above idle: %.1f MB (goal below 64)\n", label, t.peakAboveIdleMb);
    std::printf("%s file identical: %s\n", label, t.identical ? "yes" : "no");
    static const char* Kinds[] = {"resting", "block", "probe", "verification"};
    for (const auto& [address, counts] : t.kinds)
        for (int k = 0; k < 4; ++k)
            std::printf("%s source %s %s: %.0f %%\n", label, address.toLocal8Bit().constData(),
                        Kinds[k], 100.0 * counts[size_t(k)] / std::max(1, t.polls));
    for (const auto& [address, bytes] : t.uploaded)
        std::printf("%s source %s sent: %.1f MB, %.2f times the file\n", label,
                    address.toLocal8Bit().constData(), bytes / 1048576.0, bytes / double(size));
    for (const auto& [address, answers] : t.answers)
        for (auto it = answers.begin(); it != answers.end(); ++it)
            std::printf("%s source %s answered %s: %.0f\n", label,
                        address.toLocal8Bit().constData(), it.key().toLocal8Bit().constData(),
                        it.value().toDouble());
}

void Run(qint64 size, const QTemporaryDir& dir) {
    const QString sample = dir.path() + "/sample.bin";
    if (!WriteSampleFile(sample, size)) NotRunnable("cannot write the sample file");

    Node a(dir.path() + "/a", "127.0.0.2");
    PrepareSharingHome(a, sample);
    if (!a.Start()) NotRunnable("node A does not start");
    std::optional<LibraryFile> shared;
    if (!WaitFor([&] { return (shared = SharedSample(a)).has_value(); }, 120000))
        NotRunnable("node A does not list the sample in its library");

    // curl asks A for the whole file in the nodes' first request form.
    WaitUntilRested(a);
    QProcess curl;
    const QString url = "http://127.0.0.2:" + Port + "/get/" + QString::number(shared->index) +
                        "/" + QString::fromUtf8(QUrl::toPercentEncoding(FileName));
    curl.start("curl", {"--silent", "--http1.0", "--interface", "127.0.0.6", "--output",
                        dir.path() + "/curl.bin", "--write-out", "%{http_code} %{time_total}", "-H",
                        "Node: 127.000.000.002:" + Port, "-H", "User-Agent: Vandrel 3.3.1", "-H",
                        "Connection: Close", "-H", "Range: bytes=0-", url});
    if (!curl.waitForFinished(600000)) NotRunnable("curl did not finish");
    const QList<QByteArray> curlOut = curl.readAllStandardOutput().split(' ');
    if (curlOut.size() < 2 || !curlOut[0].startsWith('2'))
        NotRunnable("node A does not serve GET /get/ (curl: " + QString(curlOut.value(0)) + ")");
    const double curlSeconds = curlOut[1].toDouble();
    const bool curlIdentical = SameContent(sample, dir.path() + "/curl.bin");
    QFile::remove(dir.path() + "/curl.bin");

    Node one(dir.path() + "/c1", "127.0.0.4", {"--node", "127.0.0.2:" + Port});
    if (!one.Start()) NotRunnable("the downloading node does not start");
    const Transfer single = Download(one, FirstKeyword, {&a}, size, sample);
    one.Stop();
    const BlockStart blockStart = MeasureBlockStart(one, a);

    Node b(dir.path() + "/b", "127.0.0.3", {"--node", "127.0.0.2:" + Port});
    PrepareSharingHome(b, sample);
    if (!b.Start()) NotRunnable("node B does not start");
    if (!WaitFor([&] { return SharedSample(b).has_value(); }, 120000))
        NotRunnable("node B does not list the sample in its library");
    Node two(dir.path() + "/c2", "127.0.0.5",
             {"--node", "127.0.0.2:" + Port, "--node", "127.0.0.3:" + Port});
    if (!two.Start()) NotRunnable("the second downloading node does not start");
    const Transfer dual = Download(two, SecondKeyword, {&a, &b}, size, sample);
    two.Stop();
    b.Stop();
    a.Stop();

    // The servent of today's network, against a client that asks it again on one connection.
    QProcess servent;
    servent.setProcessChannelMode(QProcess::ForwardedChannels);
    servent.start(
        QCoreApplication::applicationFilePath(),
        {"--servent", ServentAddress, QString::number(ServentPort), sample, ThirdKeyword});
    if (!servent.waitForStarted(10000)) NotRunnable("the servent does not start");
    QThread::msleep(500);
    const double clientSeconds =
        KeepAliveClientSeconds(ServentAddress, ServentPort, size, dir.path() + "/client.bin");
    if (clientSeconds <= 0) NotRunnable("the keep-alive client could not fetch from the servent");
    const bool clientIdentical = SameContent(sample, dir.path() + "/client.bin");
    QFile::remove(dir.path() + "/client.bin");
    Node three(dir.path() + "/c3", "127.0.0.7",
               {"--node", ServentAddress + ":" + QString::number(ServentPort)});
    if (!three.Start()) NotRunnable("the third downloading node does not start");
    const Transfer capped = Download(three, ThirdKeyword, {}, size, sample, 1);
    three.Stop();
    servent.kill();
    servent.waitForFinished();

    std::printf("file size: %.0f MB\n", size / 1048576.0);
    std::printf("curl rate: %.2f MB/s\n", size / 1048576.0 / curlSeconds);
    std::printf("curl file identical: %s\n", curlIdentical ? "yes" : "no");
    Report("one source", single, size, curlSeconds);
    std::printf("one source request served after the download started: %.0f ms\n",
                blockStart.requestMs);
    std::printf("one source first piece: %.1f MB/s\n", blockStart.pieceMBps);
    std::printf("one source bytes a running connection fetches while a new block starts: "
                "%.2f MB\n",
                blockStart.pieceMBps * blockStart.requestMs / 1000.0);
    Report("two sources", dual, size, curlSeconds);
    std::printf("keep-alive client from the capping servent: %.2f MB/s\n",
                size / 1048576.0 / clientSeconds);
    std::printf("keep-alive client file identical: %s\n", clientIdentical ? "yes" : "no");
    Report("capping servent", capped, size, clientSeconds);
    std::printf("capping servent against the keep-alive client: %.3f (goal at least 0.3)\n",
                clientSeconds / capped.seconds);
    std::printf("one source against curl: %.3f (goal at least 0.3)\n",
                curlSeconds / single.seconds);
    std::printf("ratio: %.2f (goal above 1: two sources against one)\n",
                single.seconds / dual.seconds);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 6 && QString(argv[1]) == "--servent")
        return RunServent(argv[2], quint16(std::atoi(argv[3])), argv[4], argv[5]);
    const qint64 size = qint64(argc > 1 ? std::atoi(argv[1]) : 200) * 1048576;
    QTemporaryDir dir;
    try {
        Run(size, dir);
    } catch (const NotRunnableError& e) {
        std::printf("not yet runnable: %s\n", e.reason.toLocal8Bit().constData());
    }
    return 0;
}
