// A download of one large file over loopback between real headless nodes: from one source and
// from two, against curl fetching the same file from the same source with the form of request
// the nodes send, all in the same run. Reports the rates, where the downloading node's time
// goes, and its peak memory above idle. A step that the build cannot do yet ends the run with
// "not yet runnable: <reason>".
//
//   bench_download [SIZE_MB]      (default 200)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

namespace {
const QString Port = "26530";
const QString FileName = "vandrelbench sample.mp3";
// A node does not answer a text it answered lately, so each phase searches its own word.
const QString FirstKeyword = "vandrelbench";
const QString SecondKeyword = "sample";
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
};

QJsonObject UploadAnswers(const Node& source) {
    return source.Require({"uploads"}).value("answers").toObject();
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
                  qint64 size, const QString& sample) {
    std::vector<QJsonObject> answersBefore;
    for (const Node* source : sources)
        answersBefore.push_back(UploadAnswers(*source));
    const double idleKb = ProcStatusKb(downloader.Pid(), "VmRSS:");
    downloader.Require({"add-search", "--contains", keyword});
    bool found = WaitFor(
        [&] {
            const QJsonArray results =
                downloader.Require({"results", "1"}).value("items").toArray();
            return !results.isEmpty() &&
                   size_t(results[0].toObject().value("sources").toArray().size()) >=
                       sources.size();
        },
        120000);
    if (!found)
        NotRunnable(QString("the search found no result with %1 source(s)").arg(sources.size()));

    Transfer t;
    QElapsedTimer clock;
    clock.start();
    const QJsonObject started = downloader.Require({"download", "1", "1"});
    if (!started.value("ok").toBool())
        NotRunnable("download: " + started.value("error").toString());
    const QString number = QString::number(started.value("id").toInt(1));
    bool finishing = false;
    const bool done = WaitFor(
        [&] {
            const QJsonArray items = downloader.Require({"downloads"}).value("items").toArray();
            const int index = number.toInt() - 1;
            if (index < 0 || index >= items.size()) return false;
            const int state = items[index].toObject().value("state").toInt();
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
    for (size_t i = 0; i < sources.size(); ++i)
        t.answers[sources[i]->Address()] =
            AnswersSince(answersBefore[i], UploadAnswers(*sources[i]));
    t.peakAboveIdleMb = (ProcStatusKb(downloader.Pid(), "VmHWM:") - idleKb) / 1024.0;
    t.identical = SameContent(sample, downloader.Home() + "/Download/" + FileName) &&
                  QFileInfo(downloader.Home() + "/Download/" + FileName).size() == size;
    return t;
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

    std::printf("file size: %.0f MB\n", size / 1048576.0);
    std::printf("curl rate: %.2f MB/s\n", size / 1048576.0 / curlSeconds);
    std::printf("curl file identical: %s\n", curlIdentical ? "yes" : "no");
    Report("one source", single, size, curlSeconds);
    Report("two sources", dual, size, curlSeconds);
    std::printf("one source against curl: %.3f\n", curlSeconds / single.seconds);
    std::printf("ratio: %.2f (goal above 1: two sources against one)\n",
                single.seconds / dual.seconds);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 size = qint64(argc > 1 ? std::atoi(argv[1]) : 200) * 1048576;
    QTemporaryDir dir;
    try {
        Run(size, dir);
    } catch (const NotRunnableError& e) {
        std::printf("not yet runnable: %s\n", e.reason.toLocal8Bit().constData());
    }
    return 0;
}
