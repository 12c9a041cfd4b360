// Wall time of starting and stopping a headless node with an empty home, against the
// cost of starting the same program for a command that needs no node.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Drives a node from outside through the program's own "--ctl" commands and takes medians of the
// waits. Each round first times a "status" command while no node runs, then starts and quits a
// node twice in one home, new for the first run and existing for the second. Status reports
// success only when the answer holds the exact running text, so a client without an answer counts
// as not ready.
bool Status(const QString& home, QByteArray& answer) {
    QProcess client;
    client.start(VANDREL_BINARY, {"--home", home, "--ctl", "status"});
    client.waitForFinished(10000);
    answer = client.readAllStandardOutput();
    return answer.contains("\"state\":\"running\"");
}

// Sorts its own copy. Needs at least one value; of seven it returns the fourth.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int Rounds = 7;
    std::vector<double> baseline, startup, firstStartup, shutdown;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir dir;
        const QString home = dir.path() + "/home";

        QElapsedTimer t;
        t.start();
        QProcess probe;
        probe.start(VANDREL_BINARY, {"--home", home, "--ctl", "status"});
        probe.waitForFinished(10000);
        baseline.push_back(t.elapsed());

        for (int run = 0; run < 2; ++run) {
            QProcess node;
            t.restart();
            node.start(VANDREL_BINARY, {"--headless", "--home", home});
            QByteArray answer;
            // Each poll starts a client process, so a startup time includes at least one such run
            // and is no finer than that.
            while (!Status(home, answer) && t.elapsed() < 20000)
                QThread::msleep(2);
            (run == 0 ? firstStartup : startup).push_back(t.elapsed());
            t.restart();
            QProcess quit;
            quit.start(VANDREL_BINARY, {"--home", home, "--ctl", "quit"});
            quit.waitForFinished(10000);
            // The node must have ended before the next run uses the same home.
            node.waitForFinished(20000);
            if (run == 1) shutdown.push_back(t.elapsed());
        }
    }
    const double base = Median(baseline);
    // Medians of the rounds; startup lasts until "status" answers running.
    std::printf("bare program start: %.1f ms\n", base);
    std::printf("startup with a new home: %.1f ms\n", Median(firstStartup));
    std::printf("startup with an existing home: %.1f ms\n", Median(startup));
    std::printf("shutdown until the process ends: %.1f ms\n", Median(shutdown));
    std::printf("ratio: %.2f (goal none: startup against a bare program start, reported)\n",
                Median(startup) / base);
    return 0;
}
