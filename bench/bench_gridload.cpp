// The window under load: a node with its main window in this process downloads 80 files
// from two headless sources and serves uploads to 12 headless downloaders, its download
// list on screen. A 10 ms timer measures how late the event loop answers, first with the
// window idle (the baseline), then under the load. Goal: the worst delay under 50 ms.
// Usage: bench_gridload [--seconds N] [--no-list]
#include "core/Branches.h"
#include "core/Globals.h"
#include "downloads/DPT_Download.h"
#include "downloads/DownloadLst.h"
#include "e2e/NodeProcess.h"
#include "node/FirstDataFile.h"
#include "platform/Bind.h"
#include "search/DPT_Search.h"
#include "search/FrameEditSearch.h"
#include "search/ResultDownload.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"
#include "sharing/DPT_Share.h"
#include "sharing/PresentUploadConnections.h"
#include "ui/FRM_Main.h"
#include "ui/WindowApplIO.h"
#include "web/DataVandrel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr int Downloads = 80;
constexpr int Uploads = 12;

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
    double worst = 0, p99 = 0;
    int samples = 0;
};

// Runs the event loop for the time with a 10 ms timer; how late its ticks came.
Delays MeasureDelays(
    int ms, const std::function<void()>& sample = [] {}) {
    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
        sample();
    });
    timer.start(10);
    RunFor(ms);
    timer.stop();
    Delays d;
    d.samples = int(late.size());
    if (late.empty()) return d;
    std::sort(late.begin(), late.end());
    d.worst = late.back();
    d.p99 = late[size_t(double(late.size() - 1) * 0.99)];
    return d;
}

int FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    int seconds = 20;
    bool showList = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atoi(argv[i + 1]);
        // The same load with the home page on screen: what the list itself costs.
        if (!std::strcmp(argv[i], "--no-list")) showList = false;
    }

    QTemporaryDir dir;
    const int port = FreePort();
    const QString portText = QString::number(port);
    std::vector<std::unique_ptr<NodeProcess>> nodes;
    auto startNode = [&](const QString& address, QStringList extra) -> NodeProcess& {
        extra << "--bind" << address << "--port" << portText;
        nodes.push_back(std::make_unique<NodeProcess>(dir.path() + "/" + address, extra));
        if (!nodes.back()->Start()) std::fprintf(stderr, "%s did not start\n", qPrintable(address));
        return *nodes.back();
    };

    // Two sources of the 80 files.
    for (const QString& address : {QString("127.0.0.2"), QString("127.0.0.3")}) {
        const QString share = dir.path() + "/share-" + address;
        for (int i = 0; i < Downloads; ++i)
            WriteFile(share + QString("/loadbench%1 track.mp3").arg(i, 2, 10, QChar('0')),
                      quint32(i + 1), 3 * 1024 * 1024);
        startNode(address, {}).Command({"add-share", share});
    }

    // The window node, sharing what the downloaders fetch.
    const std::string home = dir.path().toStdString() + "/window/";
    const QString served = dir.path() + "/served";
    for (int i = 0; i < Uploads; ++i)
        WriteFile(served + QString("/servebench%1 song.mp3").arg(i, 2, 10, QChar('0')),
                  quint32(100 + i), 16 * 1024 * 1024);
    SetBindAddress("127.0.0.4");
    FirstDataFileSettings first;
    first.home = home;
    first.listenPort = port;
    first.nodes = {{"127.0.0.2", port}, {"127.0.0.3", port}};
    WriteFirstDataFile(first);
    TFrmMain window;
    WindowApplIO io(home, window);
    UserIO = &io;
    io.Startup();
    window.resize(1280, 800);
    window.show();
    DPTShare->AddShare(served.toStdString(), true, false);

    const Delays idle = MeasureDelays(3000);

    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    frame.EdKeyWords1 = "loadbench";
    TSearch* search = DPTSearch->AddSearch(frame);
    std::fprintf(stderr, "waiting for results\n");
    RunFor(60000, [&] { return search->ChildCount >= Downloads; });
    std::fprintf(stderr, "%d results\n", search->ChildCount);
    for (TData* r = search->FirstChild; r; r = r->Next)
        DPTDownload->StartDownloadFromResult(RequestFromResult(*static_cast<TSearchResult*>(r)));
    window.ShowBranch(showList ? static_cast<TData*>(Branches.downloads)
                               : static_cast<TData*>(Branches.root));

    // Twelve downloaders, one file each: one upload runs per peer address.
    for (int i = 0; i < Uploads; ++i) {
        NodeProcess& d =
            startNode(QString("127.0.0.%1").arg(5 + i), {"--node", "127.0.0.4:" + portText});
        d.Command({"add-search", "--contains", QString("servebench%1").arg(i, 2, 10, QChar('0'))});
    }
    std::fprintf(stderr, "downloaders started\n");
    RunFor(2000);
    for (int i = 0; i < Uploads; ++i) {
        NodeProcess& d = *nodes[size_t(2 + i)];
        for (int tries = 0; tries < 40; ++tries) {
            if (!d.Command({"results", "1"}).value("items").toArray().isEmpty()) break;
            RunFor(250);
        }
        d.Command({"download", "1", "1"});
    }

    std::fprintf(stderr, "measuring\n");
    int mostUploads = 0, mostActive = 0;
    const Delays busy = MeasureDelays(seconds * 1000, [&] {
        if (PresentUploadConnections)
            mostUploads = std::max(mostUploads, int(PresentUploadConnections->Items.size()));
        mostActive = std::max(mostActive, DPTDownload->ActiveCount());
    });
    const int downloads = Branches.downloads->ChildCount;

    GuiActive = false;
    window.hide();
    io.Shutdown();
    UserIO = nullptr;
    for (auto& n : nodes)
        n->Quit();

    std::printf("downloads in the list: %d downloads\n", downloads);
    std::printf("most active downloads at once: %d downloads\n", mostActive);
    std::printf("most uploads at once: %d uploads\n", mostUploads);
    std::printf("idle worst delay: %.1f ms\n", idle.worst);
    std::printf("idle p99 delay: %.1f ms\n", idle.p99);
    std::printf("loaded worst delay: %.1f ms\n", busy.worst);
    std::printf("loaded p99 delay: %.1f ms\n", busy.p99);
    std::printf("loaded samples: %d ticks\n", busy.samples);
    std::printf("ratio: %.2f (goal 1.0)\n", busy.worst / 50.0);
    return 0;
}
