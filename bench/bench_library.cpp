// A library of many files: a headless node shares a tree of sparse files (names and
// sizes, no data). Measured per size: add-share until the library holds every file,
// the answer after a restart, memory above an idle node per file (with every file's
// content hash in) and CPU at rest;
// against a plain loop in the same run that lists the same tree and puts every path
// into a hash map.
#include "ProcessCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
constexpr int Folders = 100;

QJsonObject Command(const QString& home, const QStringList& words) {
    QProcess client;
    client.start(VANDREL_BINARY, QStringList{"--home", home, "--ctl"} + words);
    if (!client.waitForFinished(30000)) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput().trimmed()).object();
}

int LibraryCount(const QString& home) {
    return Command(home, {"status"}).value("counts").toObject().value("library").toInt(-1);
}

// Milliseconds from start until the node answers "status" as running; -1 on failure.
double StartNode(QProcess& node, const QString& home) {
    QElapsedTimer t;
    t.start();
    node.start(VANDREL_BINARY, {"--headless", "--home", home});
    while (t.elapsed() < 120000 && node.state() != QProcess::NotRunning) {
        if (Command(home, {"status"}).value("state").toString() == "running")
            return double(t.nsecsElapsed()) / 1e6;
        QThread::msleep(5);
    }
    return -1;
}

// Milliseconds until no library file waits for its content hash; -1 on timeout.
double WaitForHashes(const QString& home, const QElapsedTimer& since) {
    while (since.elapsed() < 600000) {
        const QJsonObject status = Command(home, {"status"});
        if (status.value("filesWaitingForHash").toDouble(-1) == 0)
            return double(since.nsecsElapsed()) / 1e6;
        QThread::msleep(50);
    }
    return -1;
}

// Milliseconds until the library holds count files; -1 on timeout.
double WaitForLibrary(const QString& home, int count, const QElapsedTimer& since) {
    while (since.elapsed() < 600000) {
        if (LibraryCount(home) >= count) return double(since.nsecsElapsed()) / 1e6;
        QThread::msleep(20);
    }
    return -1;
}

void Quit(QProcess& node, const QString& home) {
    Command(home, {"quit"});
    if (!node.waitForFinished(120000)) node.kill();
    node.waitForFinished();
}

long ProcStatusKb(qint64 pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (in >> word)
        if (word == key) {
            long kb = 0;
            in >> kb;
            return kb;
        }
    return 0;
}

// Share of one core that the process used over the given time.
double CpuAtRest(qint64 pid, int milliseconds) {
    const double before = CpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    QThread::msleep(milliseconds);
    return (CpuSeconds(pid) - before) / (double(t.elapsed()) / 1000.0) * 100.0;
}

void MakeTree(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i % Folders);
        if (i < Folders) std::filesystem::create_directories(folder);
        const std::string path = folder + "/track " + std::to_string(i) + ".mp3";
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, 4096 + QRandomGenerator::global()->bounded(61440));
        // A collection that nothing writes any more.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    }
}

double PlainLoop(const std::string& root) {
    QElapsedTimer t;
    t.start();
    std::unordered_map<std::string, uintmax_t> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) paths.emplace(entry.path().string(), entry.file_size());
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return paths.empty() ? -1 : ms;
}

struct Figures {
    double fill = -1, hashed = -1, plain = -1, restart = -1, restartFull = -1, bytesPerFile = 0,
           cpu = 0;
};

Figures Measure(int count) {
    Figures f;
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const std::string tree = dir.path().toStdString() + "/tree";
    MakeTree(tree, count);
    f.plain = PlainLoop(tree);

    QProcess node;
    if (StartNode(node, home) < 0) return f;
    QThread::msleep(1000);
    const long idleKb = ProcStatusKb(node.processId(), "VmRSS:");
    QElapsedTimer t;
    t.start();
    Command(home, {"add-share", QString::fromStdString(tree)});
    f.fill = WaitForLibrary(home, count, t);
    // The memory figure holds the library with the hash of every file.
    f.hashed = WaitForHashes(home, t);
    QThread::msleep(2000);
    f.cpu = CpuAtRest(node.processId(), 10000);
    const long fullKb = ProcStatusKb(node.processId(), "VmRSS:");
    f.bytesPerFile = double(fullKb - idleKb) * 1024.0 / count;
    Quit(node, home);

    QProcess again;
    f.restart = StartNode(again, home);
    QElapsedTimer since;
    since.start();
    const double full = WaitForLibrary(home, count, since);
    f.restartFull = full < 0 ? -1 : f.restart + full;
    Quit(again, home);
    return f;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10000, 100000};
    std::vector<Figures> all;
    for (int count : counts) {
        const Figures f = Measure(count);
        all.push_back(f);
        std::printf("files %d, plain loop: %.1f ms\n", count, f.plain);
        std::printf("files %d, add-share to complete library: %.1f ms\n", count, f.fill);
        std::printf("files %d, per file: %.1f us\n", count, f.fill * 1000.0 / count);
        std::printf("files %d, add-share until every file has its hash: %.1f ms\n", count,
                    f.hashed);
        std::printf("files %d, restart until status answers: %.1f ms\n", count, f.restart);
        std::printf("files %d, restart until the library is complete: %.1f ms\n", count,
                    f.restartFull);
        std::printf(
            "files %d, memory above idle with every hash in: %.0f bytes per file (goal 600)\n",
            count, f.bytesPerFile);
        std::printf("files %d, cpu at rest: %.2f %% of a core\n", count, f.cpu);
        std::fflush(stdout);
    }
    if (all.size() >= 2) {
        const double first = all.front().fill / counts.front();
        const double last = all.back().fill / counts.back();
        std::printf("per-file time, largest against smallest: %.2f (goal 1.5)\n", last / first);
    }
    const Figures& last = all.back();
    std::printf("ratio: %.2f (goal 10: complete library against the plain loop, %d files)\n",
                last.fill / last.plain, counts.back());
    return 0;
}
