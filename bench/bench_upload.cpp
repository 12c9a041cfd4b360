// Upload throughput of a real headless node over loopback, one upload and twelve at once,
// against nginx serving the same file to the same client (curl) in the same run; and the
// node's peak memory against its size when idle.
// Usage: bench_upload [--megabytes N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {
// Runs a node and nginx as child processes, offers one generated file from both, and times curl
// fetching it. The file has to be in the node's library before nginx starts, because where it
// ended up decides which folder nginx serves. Control starts a client process for each command or
// question to the node, while Fetch does the timed work for both servers alike. Both servers stay
// up through all the fetches, and the node's memory is read before the first and after the last.
const QString NodeAddress = "127.0.0.2";
const QString NginxAddress = "127.0.0.3";
const int NodePort = 26610;
const int NginxPort = 26611;
constexpr int Concurrent = 12;
// A peer of a higher network status than a new node's is not held back by its bandwidth
// rule, so that every round measures sending alone.
const QString Agent = "Vandrel 3.3.9";

// A client that fails, or prints something other than a JSON object, gives an empty object.
// Lookups in it then compare unequal to "running" or convert to 0, so callers that poll simply try
// again.
QJsonObject Control(const QString& home, const QStringList& command) {
    QProcess client;
    client.start(VANDREL_BINARY, QStringList{"--home", home, "--ctl"} + command);
    client.waitForFinished(20000);
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

// Tests the condition at least once, and looks at the limit only between tests, so a slow test can
// run past it.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

struct Node {
    QString home;
    QProcess process;

    // Also serves to start the same Node again, which needs the earlier process to have ended: the
    // QProcess object is reused.
    bool Start() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VANDREL_BINARY, {"--headless", "--home", home, "--bind", NodeAddress,
                                       "--port", QString::number(NodePort)});
        return WaitFor([&] { return Control(home, {"status"})["state"] == "running"; }, 20000);
    }
    // Asks first and kills only after 30 seconds without an exit.
    void Quit() {
        Control(home, {"quit"});
        if (!process.waitForFinished(30000)) process.kill();
    }
    // Kilobytes of the process's status line ("VmHWM", "VmRSS").
    long Memory(const char* field) const {
        // Works only while the process lives. From "VmHWM:   12345 kB" it skips the name and the
        // colon, trims, and takes 12345 as the first word. -1 stands for an unreadable file or an
        // absent field.
        QFile status(QString("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ')[0].toLong();
        return -1;
    }
    int LibraryCount() { return Control(home, {"status"})["counts"].toObject()["library"].toInt(); }
};

// Repeats one block of 1 MiB from a fixed seed, so each run writes the same bytes. The last write
// is cut to what remains, and the file is closed on return, before anyone reads it.
void WriteFile(const QString& path, qint64 size) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    std::vector<char> block(1 << 20);
    std::mt19937 random(7);
    for (char& c : block)
        c = char(random());
    for (qint64 written = 0; written < size; written += qint64(block.size()))
        file.write(block.data(), std::min<qint64>(qint64(block.size()), size - written));
}

// With daemon and master process off, nginx serves from the very process that QProcess started, so
// its state and terminate() apply to the server itself. All its working files lie below dir.
bool StartNginx(QProcess& nginx, const QString& dir, const QString& root) {
    QDir().mkpath(dir + "/nginx/temp");
    const QString conf = dir + "/nginx/nginx.conf";
    QFile file(conf);
    file.open(QIODevice::WriteOnly);
    const QString t = dir + "/nginx/temp/";
    file.write(QString("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                       "error_log %1/nginx/error.log;\npid %1/nginx/nginx.pid;\n"
                       "events { worker_connections 128; }\n"
                       "http {\n access_log off;\n sendfile on;\n"
                       " client_body_temp_path %2body;\n proxy_temp_path %2proxy;\n"
                       " fastcgi_temp_path %2fastcgi;\n uwsgi_temp_path %2uwsgi;\n"
                       " scgi_temp_path %2scgi;\n"
                       " server { listen %3:%4; root %5; }\n}\n")
                   .arg(dir, t, NginxAddress, QString::number(NginxPort), root)
                   .toUtf8());
    // Closing flushes the configuration to disk before nginx reads it.
    file.close();
    nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    nginx.start("nginx", {"-p", dir + "/nginx", "-c", conf, "-e", dir + "/nginx/error.log"});
    if (!nginx.waitForStarted(10000)) return false;
    return WaitFor(
        [&] {
            QProcess probe;
            probe.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}",
                                 QString("http://%1:%2/").arg(NginxAddress).arg(NginxPort)});
            probe.waitForFinished(5000);
            return !probe.readAllStandardOutput().isEmpty() && nginx.state() == QProcess::Running;
        },
        10000);
}

// Bytes per second of `clients` curl processes fetching the url at once, each from its own
// loopback address; a refused request is tried again a second later (the node refuses while
// its recent upload rate is above its allowance). The rate counts the transfers that were
// served, from the first one's start to the last one's end, not the refused tries before
// them. 0 when a fetch failed.
double Fetch(const QString& url, int clients, qint64 size) {
    // A QProcess can't be moved, so the vector holds pointers. The handlers run inside loop.exec()
    // on this thread, which is why the counter and the end times need no lock.
    std::vector<std::unique_ptr<QProcess>> curls;
    std::vector<double> ends(size_t(clients), 0);
    QElapsedTimer timer;
    timer.start();
    int running = clients;
    QEventLoop loop;
    for (int i = 0; i < clients; ++i) {
        auto curl = std::make_unique<QProcess>();
        QObject::connect(curl.get(), &QProcess::finished, &loop, [&, i] {
            ends[size_t(i)] = double(timer.nsecsElapsed()) / 1e9;
            if (--running == 0) loop.quit();
        });
        curl->start("curl", {"-s", "-o", "/dev/null", "-A", Agent, "--interface",
                             QString("127.0.0.%1").arg(10 + i), "--retry", "60", "--retry-delay",
                             "1", "--max-time", "600", "-w",
                             "%{http_code} %{size_download} %{time_total}", url});
        curls.push_back(std::move(curl));
    }
    // A curl that never starts emits no finished signal; this timer then ends the loop with
    // running above 0, and the result is 0. It lasts longer than the 600 seconds given to curl.
    QTimer::singleShot(700000, &loop, &QEventLoop::quit);
    loop.exec();
    bool ok = running == 0;
    double firstStart = 1e300;
    double lastEnd = 0;
    for (size_t i = 0; i < curls.size(); ++i) {
        const QList<QByteArray> result = curls[i]->readAllStandardOutput().split(' ');
        // A transfer counts only with status 200 and the full size, so a short or refused one
        // fails the whole fetch.
        ok = ok && result.size() == 3 && result[0] == "200" && result[1].toLongLong() == size;
        // curl's total time covers its last try. One that ends at 8.0 s after a transfer of 5.0 s
        // started at 3.0 s, whatever refusals came before.
        if (result.size() == 3) firstStart = std::min(firstStart, ends[i] - result[2].toDouble());
        lastEnd = std::max(lastEnd, ends[i]);
    }
    // Twelve files of 256 MB between 3.0 s and 9.0 s make 3072 MB in 6 s, or 512 MB/s. Without any
    // usable start time the difference is negative and the result 0.
    const double seconds = lastEnd - firstStart;
    return ok && seconds > 0 ? double(size) * clients / seconds : 0;
}

// Of three rounds it takes the middle one: a single failed fetch, counted as 0, sorts first and is
// passed over, while two make the median 0.
double Median(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 megabytes = 256;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::atoll(argv[i + 1]);
    const qint64 size = megabytes << 20;

    // Declared before the node and nginx, so it is destroyed after them and the directory outlives
    // both process objects.
    QTemporaryDir dir;
    const QString share = dir.path() + "/share";
    QDir().mkpath(share);
    WriteFile(share + "/big.bin", size);

    Node node;
    node.home = dir.path() + "/home";
    if (!node.Start()) {
        std::printf("error: the node did not start\n");
        return 1;
    }
    // Shared through the control command where the node has it; else through the
    // download directory that a new home shares, picked up at the next start.
    if (Control(node.home, {"add-share", share}).contains("error")) {
        node.Quit();
        // The file is moved, not copied, so the share folder is empty afterwards; the choice of
        // nginx's root below relies on that.
        QFile::rename(share + "/big.bin", node.home + "/Download/big.bin");
        if (!node.Start()) {
            std::printf("error: the node did not start again\n");
            return 1;
        }
    }
    if (!WaitFor([&] { return node.LibraryCount() >= 1; }, 60000)) {
        std::printf("error: the file did not reach the library\n");
        return 1;
    }
    // The index is part of the node's URL. It stays 1 if the library lists no item of that name.
    int index = 1;
    for (const QJsonValue& item : Control(node.home, {"library"})["items"].toArray())
        if (item.toObject()["fileName"] == "big.bin") index = item.toObject()["fileIndex"].toInt();
    const QString nodeUrl =
        QString("http://%1:%2/get/%3/big.bin").arg(NodeAddress).arg(NodePort).arg(index);
    QThread::msleep(1000);
    // VmHWM is a peak and doesn't fall again, so the idle figure has to be taken before the first
    // fetch.
    const long idle = node.Memory("VmHWM");

    QProcess nginx;
    if (!StartNginx(nginx, dir.path(),
                    QFile::exists(share + "/big.bin") ? share : node.home + "/Download")) {
        std::printf("error: nginx did not start\n");
        node.Quit();
        return 1;
    }
    const QString nginxUrl = QString("http://%1:%2/big.bin").arg(NginxAddress).arg(NginxPort);

    std::vector<double> nodeOne, nginxOne;
    // Node and nginx take turns, so a slow spell of the machine is less likely to hit only one of
    // them.
    for (int round = 0; round < 3; ++round) {
        nodeOne.push_back(Fetch(nodeUrl, 1, size));
        nginxOne.push_back(Fetch(nginxUrl, 1, size));
    }
    const double nodeMany = Fetch(nodeUrl, Concurrent, size);
    const double nginxMany = Fetch(nginxUrl, Concurrent, size);
    // Memory and status have to be read before Quit, while the process still exists.
    const long peak = node.Memory("VmHWM");
    const QJsonObject status = Control(node.home, {"status"});

    nginx.terminate();
    if (!nginx.waitForFinished(10000)) nginx.kill();
    node.Quit();

    const double mb = 1 << 20;
    std::printf("file: %lld MB\n", megabytes);
    std::printf("one upload, node: %.1f MB/s\n", Median(nodeOne) / mb);
    std::printf("one upload, nginx: %.1f MB/s\n", Median(nginxOne) / mb);
    std::printf("%d uploads at once, node: %.1f MB/s\n", Concurrent, nodeMany / mb);
    std::printf("%d uploads at once, nginx: %.1f MB/s\n", Concurrent, nginxMany / mb);
    std::printf("%d uploads at once, node against nginx: %.3f\n", Concurrent,
                nginxMany > 0 ? nodeMany / nginxMany : 0);
    // The kernel reports kilobytes, so dividing by 1024 gives megabytes.
    std::printf("node idle peak memory: %.1f MB\n", double(idle) / 1024);
    std::printf("node peak memory during the run: %.1f MB\n", double(peak) / 1024);
    std::printf("node peak memory above idle: %.1f MB (goal below 64)\n",
                double(peak - idle) / 1024);
    std::printf("node state at the end: %s\n", status["state"].toString().toStdString().c_str());
    std::printf("ratio: %.3f (goal 0.2)\n",
                Median(nginxOne) > 0 ? Median(nodeOne) / Median(nginxOne) : 0);
    return 0;
}
