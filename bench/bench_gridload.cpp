// The window under load: a node with its main window in this process downloads 80 files
// from headless peers and serves uploads to 12 of them, its download list on screen. A
// 10 ms timer measures how late the event loop answers, first with the window idle (the
// baseline), then under the load. Goal: the worst delay under 50 ms. The same timer in a bare
// event loop on a thread of its own runs beside the load, to tell the machine's own delays.
//
// Every peer shares the 80 files. A peer serves one upload at a time to one address, so the
// number of peers bounds the transfers that run at once; the peers are sources of every
// download from the start (the window's node would otherwise find them through searches,
// a few at a time). The first 12 peers also find one file each through a search routed to
// the window and fetch it from there, and so are partners of its uploads. The window's node
// reports a network status above the peers', as a busy node would, so that the peers admit
// its requests while they upload.
//
// Each event over 20 ms and each background run over 5 ms (priority actions such as a
// download's assembly included) is recorded with what it was, so that the long delays can be
// traced to their cause.
// Usage: bench_gridload [--seconds N] [--peers N] [--file-mb N] [--no-list] [--shot FILE.png]
// (--shot: the window as it stood at the end of the load)
#include "FreePort.h"
#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "downloads/DPT_Download.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadLst.h"
#include "downloads/PresentDownloadConnections.h"
#include "e2e/NodeProcess.h"
#include "node/FirstDataFile.h"
#include "platform/Bind.h"
#include "sharing/DPT_Share.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/SharedFileLst.h"
#include "ui/FRM_Main.h"
#include "ui/WindowApplIO.h"
#include "web/DataVandrel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <vector>

namespace {
constexpr int Downloads = 80;
constexpr int Uploads = 12;
// The incoming Gnutella connections that a node takes.
constexpr int LinkedToWindow = 4;
constexpr double SlowEventMs = 20;
constexpr double SlowRunMs = 5;

QElapsedTimer& BenchClock() {
    static QElapsedTimer clock;
    return clock;
}

double NowMs() {
    return BenchClock().nsecsElapsed() / 1e6;
}

// The slow things seen: per cause, how many and the longest.
struct SlowCauses {
    bool recording = false;
    struct Cause {
        int count = 0;
        double longest = 0, total = 0;
    };
    std::map<std::string, Cause> causes;
    void Add(const std::string& what, double ms) {
        if (!recording) return;
        Cause& c = causes[what];
        ++c.count;
        c.longest = std::max(c.longest, ms);
        c.total += ms;
    }
    void Print(const char* title) const {
        std::vector<std::pair<std::string, Cause>> sorted(causes.begin(), causes.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.longest > b.second.longest; });
        std::fprintf(stderr, "%s (count, longest ms, total ms):\n", title);
        for (const auto& [what, c] : sorted)
            std::fprintf(stderr, "  %-56s %6d %8.1f %9.1f\n", what.c_str(), c.count, c.longest,
                         c.total);
    }
};
SlowCauses SlowEvents, SlowRuns;

// The runs inside the event being delivered, and the slowest events with what they held.
std::vector<std::pair<std::string, double>> RunsInEvent;
double NestedMs = 0;
int NestedCount = 0;
struct SlowEvent {
    double ms;
    std::string what;
};
std::vector<SlowEvent> SlowestEvents;

void KeepSlowEvent(const std::string& kind, double ms) {
    std::sort(RunsInEvent.begin(), RunsInEvent.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string what = kind + ":";
    double counted = 0;
    for (const auto& [name, runMs] : RunsInEvent)
        counted += runMs;
    for (size_t i = 0; i < RunsInEvent.size() && i < 4; ++i)
        what += " " + RunsInEvent[i].first + " " + std::to_string(int(RunsInEvent[i].second));
    what += " (" + std::to_string(RunsInEvent.size()) + " runs, " + std::to_string(int(counted)) +
            " ms; " + std::to_string(NestedCount) + " events inside, " +
            std::to_string(int(NestedMs)) + " ms)";
    SlowestEvents.push_back({ms, what});
    std::sort(SlowestEvents.begin(), SlowestEvents.end(),
              [](const SlowEvent& a, const SlowEvent& b) { return a.ms > b.ms; });
    if (SlowestEvents.size() > 12) SlowestEvents.pop_back();
}

// Times every event delivery; the outermost ones are what keep the loop from the timer.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        if (depth_ == 0) {
            RunsInEvent.clear();
            NestedMs = 0;
            NestedCount = 0;
        }
        ++depth_;
        const double start = NowMs();
        const int type = event->type();
        const char* kind = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const double ms = NowMs() - start;
        --depth_;
        // Socket events that a slice lets in while it runs count inside it.
        if (depth_ == 1) {
            NestedMs += ms;
            ++NestedCount;
        }
        if (depth_ == 0 && ms > SlowEventMs && SlowEvents.recording) {
            const std::string key = std::string(kind) + " event " + std::to_string(type);
            SlowEvents.Add(key, ms);
            KeepSlowEvent(key, ms);
        }
        return result;
    }

private:
    int depth_ = 0;
};

// A process's handler that records its long runs by name.
struct TimedRun {
    std::string name;
    std::function<void()> run;
    void operator()() const {
        const double start = NowMs();
        run();
        const double ms = NowMs() - start;
        RunsInEvent.emplace_back(name, ms);
        if (ms > SlowRunMs) SlowRuns.Add(name, ms);
    }
};

// Wraps the handler of every process not wrapped yet: the fixed ones once, the temporary
// processes of priority actions (a download's assembly) as they come, by their group's name.
void TimeProcessRuns() {
    for (TVDBackgroundProcess* process : Background->Controller().Processes()) {
        if (!process->onExecute || process->onExecute.target<TimedRun>()) continue;
        const bool temporary = process->Name().starts_with("Tempprocess");
        std::string name = process->Name();
        if (temporary && process->GroupStatisticsTo)
            name = "(" + process->GroupStatisticsTo->Name() + " action)";
        process->onExecute = TimedRun{name, std::move(process->onExecute)};
    }
}

// Records the data file's saves that a download asks for.
void TimeDataSaves() {
    DownloadHook.saveData = [save = DownloadHook.saveData] {
        const double start = NowMs();
        save();
        const double ms = NowMs() - start;
        RunsInEvent.emplace_back("(save)", ms);
        SlowRuns.Add("(data file save for a download)", ms);
    };
}

void WriteFile(const QString& path, quint32 seed, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    f.write(bytes);
}

void RunFor(
    int ms, const std::function<bool()>& done = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Delays {
    double worst = 0, p99 = 0, median = 0;
    int samples = 0;
};

Delays Summarize(std::vector<double> late) {
    Delays d;
    d.samples = int(late.size());
    if (late.empty()) return d;
    std::sort(late.begin(), late.end());
    d.worst = late.back();
    d.p99 = late[size_t(double(late.size() - 1) * 0.99)];
    d.median = late[late.size() / 2];
    return d;
}

// A 10 ms timer that notes how late each of its ticks came, then calls sample.
struct LateTicks {
    explicit LateTicks(std::function<void()> sample = [] {}) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, sample = std::move(sample)] {
            const double now = NowMs();
            late.push_back(std::max(0.0, now - last - 10.0));
            last = now;
            sample();
        });
        timer.start(10);
    }
    std::vector<double> late;
    double last = NowMs();
    QTimer timer;
};

// Runs the event loop for the time with a 10 ms timer; how late its ticks came.
Delays MeasureDelays(
    int ms, const std::function<void()>& sample = [] {}) {
    LateTicks ticks(sample);
    RunFor(ms);
    ticks.timer.stop();
    return Summarize(std::move(ticks.late));
}

// The same timer in a bare event loop of a thread of its own, run beside the load: the delays
// that the machine alone causes.
Delays MeasureBareLoop(int ms) {
    QEventLoop loop;
    LateTicks ticks;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return Summarize(std::move(ticks.late));
}

QString LoadFileName(int i) {
    return QString("loadbench%1 track.mp3").arg(i, 2, 10, QChar('0'));
}
} // namespace

int main(int argc, char** argv) {
    BenchClock().start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    int seconds = 20, peerCount = 40, fileMb = 32;
    bool showList = true;
    QString shot;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--peers") && i + 1 < argc)
            peerCount = std::max(Uploads, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--file-mb") && i + 1 < argc)
            fileMb = std::max(1, std::atoi(argv[i + 1]));
        // The same load with the home page on screen: what the list itself costs.
        if (!std::strcmp(argv[i], "--no-list")) showList = false;
        if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[i + 1];
    }

    QTemporaryDir dir;
    const QString windowAddress = "127.0.0.4";
    // Below the system's range of outgoing ports, which the peers' connections draw from.
    const int port = FreePort(QHostAddress(windowAddress));
    const QString portText = QString::number(port);

    const QString shared = dir.path() + "/shared";
    for (int i = 0; i < Downloads; ++i)
        WriteFile(shared + "/" + LoadFileName(i), quint32(i + 1), qint64(fileMb) * 1024 * 1024);
    const QString served = dir.path() + "/served";
    for (int i = 0; i < Uploads; ++i)
        WriteFile(served + QString("/servebench%1 song.mp3").arg(i, 2, 10, QChar('0')),
                  quint32(100 + i), 64 * 1024 * 1024);

    // The peers; the downloaders among them find the window's files through it.
    std::vector<std::unique_ptr<NodeProcess>> peers;
    std::vector<QString> peerAddresses;
    for (int i = 0; i < peerCount; ++i) {
        const QString address = QString("127.0.%1.%2").arg(1 + i / 200).arg(10 + i % 200);
        peers.push_back(std::make_unique<NodeProcess>(
            dir.path() + "/" + address, QStringList{"--bind", address, "--port", portText}));
        peerAddresses.push_back(address);
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        if (!peers[i]->Start())
            std::fprintf(stderr, "%s did not start\n", qPrintable(peerAddresses[i]));
        peers[i]->Command({"add-share", shared});
    }
    std::fprintf(stderr, "%d peers started\n", peerCount);

    // The window node.
    const std::string home = dir.path().toStdString() + "/window/";
    SetBindAddress(windowAddress.toStdString());
    FirstDataFileSettings first;
    first.home = home;
    first.listenPort = port;
    // As the program does with --bind: the address that its query hits announce.
    first.externalAddress = PadAddress(windowAddress.toStdString());
    WriteFirstDataFile(first);
    TFrmMain window;
    WindowApplIO io(home, window);
    UserIO = &io;
    io.Startup();
    window.resize(1280, 800);
    window.show();
    DPTShare->AddShare(served.toStdString(), true, false);
    TimeDataSaves();
    TimeProcessRuns();

    const Delays idle = MeasureDelays(3000);

    // The downloaders reach the window once it listens (a node dials a node once a minute):
    // it takes 4 incoming connections, so the first 4 dial it and each of the others dials
    // one of them, and their queries and its hits are routed through them.
    for (int i = 0; i < Uploads; ++i)
        peers[size_t(i)]->Command(
            {"add-node",
             (i < LinkedToWindow ? windowAddress : peerAddresses[size_t(i % LinkedToWindow)]) +
                 ":" + portText});

    // Every peer's numbers of the 80 files, once its library holds them all.
    std::vector<std::map<QString, int>> indexOf(peers.size());
    for (size_t i = 0; i < peers.size(); ++i) {
        for (int tries = 0; tries < 240 && int(indexOf[i].size()) < Downloads; ++tries) {
            indexOf[i].clear();
            for (const QJsonValue& item : Items(peers[i]->Command({"library"}))) {
                const QJsonObject file = item.toObject();
                indexOf[i][file.value("fileName").toString()] = file.value("fileIndex").toInt();
            }
            if (int(indexOf[i].size()) < Downloads) RunFor(250);
        }
    }
    std::fprintf(stderr, "peer libraries listed\n");

    // The downloaders search the window; their downloads start when the hit is there. (With
    // the default hide switches a fresh node lists no result of the window's files.)
    for (int i = 0; i < Uploads; ++i)
        peers[size_t(i)]->Command({"add-search", "--contains",
                                   QString("servebench%1").arg(i, 2, 10, QChar('0')), "--show-have",
                                   "--show-downloading", "--show-recent"});
    std::vector<bool> found(Uploads, false);
    QElapsedTimer searching;
    searching.start();
    while (searching.elapsed() < 60000 && std::count(found.begin(), found.end(), true) < Uploads) {
        for (int i = 0; i < Uploads; ++i)
            if (!found[size_t(i)])
                found[size_t(i)] = !Items(peers[size_t(i)]->Command({"results", "1"})).isEmpty();
        RunFor(500);
    }
    std::fprintf(stderr, "%d downloaders found their file\n",
                 int(std::count(found.begin(), found.end(), true)));

    // The 80 downloads, every peer a source.
    Branches.root->NetworkStatus = 6;
    for (int f = 0; f < Downloads; ++f) {
        DownloadRequest request;
        request.fileName = LoadFileName(f).toStdString();
        request.fileSize = fileMb * 1024 * 1024;
        for (size_t p = 0; p < peers.size(); ++p) {
            const auto it = indexOf[p].find(LoadFileName(f));
            if (it == indexOf[p].end()) continue;
            DownloadSource source;
            source.address = PadAddress(peerAddresses[p].toStdString());
            source.port = port;
            source.fileIndex = it->second;
            source.nodeFileName = request.fileName;
            request.sources.push_back(source);
        }
        DPTDownload->StartDownloadFromResult(request);
    }
    // The downloaders fetch once the window downloads from them: it serves partners more.
    for (int i = 0; i < Uploads; ++i)
        if (found[size_t(i)]) peers[size_t(i)]->Command({"download", "1", "1"});
    window.ShowBranch(showList ? static_cast<TData*>(Branches.downloads)
                               : static_cast<TData*>(Branches.root));

    std::fprintf(stderr, "measuring\n");
    SlowEvents.recording = SlowRuns.recording = true;
    int mostUploads = 0, mostActive = 0, mostConnections = 0;
    std::future<Delays> bareLoop = std::async(std::launch::async, MeasureBareLoop, seconds * 1000);
    const Delays busy = MeasureDelays(seconds * 1000, [&] {
        Branches.root->NetworkStatus = 6;
        TimeProcessRuns();
        if (PresentUploadConnections)
            mostUploads = std::max(mostUploads, int(PresentUploadConnections->Items.size()));
        if (PresentDownloadConnections)
            mostConnections =
                std::max(mostConnections, int(PresentDownloadConnections->Items.size()));
        mostActive = std::max(mostActive, DPTDownload->ActiveCount());
    });
    SlowEvents.recording = SlowRuns.recording = false;
    const Delays bare = bareLoop.get();
    if (!shot.isEmpty()) window.grab().save(shot);
    const int downloads = Branches.downloads->ChildCount;
    SlowEvents.Print("events over 20 ms");
    SlowRuns.Print("background runs over 5 ms");
    std::fprintf(stderr, "slowest events, with their longest runs (ms):\n");
    for (const SlowEvent& e : SlowestEvents)
        std::fprintf(stderr, "  %6.1f %s\n", e.ms, e.what.c_str());

    GuiActive = false;
    window.hide();
    io.Shutdown();
    UserIO = nullptr;
    for (auto& n : peers)
        n->Quit();

    std::printf("peers: %d nodes\n", peerCount);
    std::printf("downloads in the list: %d downloads\n", downloads);
    std::printf("most active downloads at once: %d downloads\n", mostActive);
    std::printf("most download connections at once: %d connections\n", mostConnections);
    std::printf("most uploads at once: %d uploads\n", mostUploads);
    std::printf("idle worst delay: %.1f ms\n", idle.worst);
    std::printf("idle p99 delay: %.1f ms\n", idle.p99);
    std::printf("loaded worst delay: %.1f ms\n", busy.worst);
    std::printf("loaded p99 delay: %.1f ms\n", busy.p99);
    std::printf("loaded median delay: %.1f ms\n", busy.median);
    std::printf("loaded samples: %d ticks\n", busy.samples);
    std::printf("bare loop beside the load, worst delay: %.1f ms\n", bare.worst);
    std::printf("bare loop beside the load, p99 delay: %.1f ms\n", bare.p99);
    std::printf("ratio: %.2f (goal 1.0)\n", busy.worst / 50.0);
    return 0;
}
