// Options and control commands of the real binary.
#include "FreePort.h"
#include "NodeProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
constexpr const char* Address = "127.0.0.11";

// Whether anything accepts connections on the address and port.
bool Listening(quint16 port) {
    // A refused connection returns false early; the second is the limit for a peer that does not
    // answer.
    QTcpSocket probe;
    probe.connectToHost(Address, port);
    return probe.waitForConnected(1000);
}

struct Line {
    QStringList args; // after --headless --home HOME --bind ADDRESS --port PORT
    int exitCode;
    const char* output; // a text the output holds
};
} // namespace

// Nothing but a clean command line starts a node: help and version answer and end, every
// stray word or bad value ends with the usage and code 2, with no socket and no home.
TEST(CommandLine, EachCommandLineEndsWithItsCodeAndStartsNoNode) {
    // The words are appended to a valid command line, so the result depends on them alone. Options
    // are case-sensitive: -v prints the version and -V is an error. The last row is well formed
    // but cannot be carried out, so it ends with code 1 instead of 2.
    const Line lines[] = {
        {{"--help"}, 0, "--log-level <LEVEL>"},
        {{"-h"}, 0, "stop-search ID"},
        {{"--version"}, 0, "Vandrel 3.3"},
        {{"-v"}, 0, "Vandrel 3.3"},
        {{"-V"}, 2, "usage: Vandrel"},
        {{"stray"}, 2, "unexpected argument 'stray'"},
        {{"/upgraded3.3", "stray"}, 2, "usage: Vandrel"},
        {{"/AutoUpdate"}, 2, "unexpected argument '/AutoUpdate'"},
        {{"--bogus"}, 2, "usage: Vandrel"},
        {{"--port"}, 2, "usage: Vandrel"},
        {{"--port", "70000"}, 2, "--port takes a number"},
        {{"--port", "x"}, 2, "--port takes a number"},
        {{"--bind", "127.0.0"}, 2, "--bind takes"},
        {{"--node", "1.2.3.4"}, 2, "--node takes"},
        {{"--log-level", "loud"}, 2, "--log-level is"},
        {{"--human"}, 2, "--human goes with --ctl"},
        {{"--ctl"}, 2, "--ctl needs a command"},
        {{"--init-home", "/tmp"}, 2, "come first and alone"},
        {{"--log-file", "/nonexistent/dir/vandrel.log"}, 1, "cannot open the log file"},
    };
    QTemporaryDir dir;
    // One free port serves the whole table, since no row may bind it.
    const quint16 port = FreePort(QHostAddress(Address));
    for (const Line& line : lines) {
        const std::string name = line.args.join(' ').toStdString();
        const QString home = dir.path() + "/home";
        QProcess p;
        // Usage and errors may go to either stream, so both are read as one text.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(VANDREL_BINARY, QStringList{"--headless", "--home", home, "--bind", Address,
                                            "--port", QString::number(port)} +
                                    line.args);
        // A node that started by mistake would keep running. The wait is therefore limited, and
        // the port is tried before the kill, which would close the socket and hide the mistake.
        const bool ended = p.waitForFinished(15000);
        EXPECT_FALSE(Listening(port)) << name;
        if (!ended) p.kill();
        // After a kill the process must be waited for again before its exit code and remaining
        // output are read. If it has already ended, this returns at once.
        p.waitForFinished();
        EXPECT_TRUE(ended) << name << ": a node started";
        EXPECT_EQ(p.exitCode(), line.exitCode) << name;
        EXPECT_TRUE(QString::fromUtf8(p.readAll()).contains(line.output)) << name;
        // The test never creates this directory, so if it exists the program made it.
        EXPECT_FALSE(QFileInfo::exists(home)) << name << ": nothing is created";
    }
}

// Fatal starts end with code 1, the Part's message, a log line that names the cause and no
// control socket left behind.
TEST(CommandLine, FatalStartsEndWithCodeOne) {
    QTemporaryDir dir;
    // An ordinary file given as the home, which cannot be opened as a directory.
    QFile plain(dir.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const RunResult notADirectory = RunVandrel({"--headless", "--home", plain.fileName()});
    EXPECT_EQ(notADirectory.exitCode, 1);
    EXPECT_TRUE(notADirectory.output.contains(plain.fileName() + " is not a directory"))
        << notADirectory.output.toStdString();

    // Holds a port picked by the system until the test ends, so the node finds it in use.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(Address), 0));
    const QString home = dir.path() + "/home";
    const RunResult portInUse = RunVandrel({"--headless", "--home", home, "--bind", Address,
                                            "--port", QString::number(taken.serverPort())});
    EXPECT_EQ(portInUse.exitCode, 1);
    EXPECT_TRUE(
        portInUse.output.contains("port " + QString::number(taken.serverPort()) + " is in use"))
        << portInUse.output.toStdString();
    // The failed start must clean up after itself, since a leftover control socket would look like
    // a node to later clients.
    EXPECT_FALSE(QFileInfo::exists(home + "/Vandrel.ctl"));
}

// The home exists but no node runs in it. A command that must reach a node fails with a JSON
// error, while help is answered by the client itself.
TEST(CommandLine, ControlClientWithoutNodeReportsError) {
    QTemporaryDir dir;
    const RunResult run = RunVandrel({"--home", dir.path(), "--ctl", "status"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("\"error\""));
    const RunResult help = RunVandrel({"--home", dir.path(), "--ctl", "--human", "help"});
    EXPECT_EQ(help.exitCode, 0) << "help needs no node";
    // Human output pads the command to 18 characters, so the arguments line up: "stop-search" gets
    // 7 spaces and "cancel" gets 12.
    EXPECT_TRUE(help.output.contains("stop-search       ID")) << help.output.toStdString();
}

TEST(CommandLine, TheDefaultHomeFollowsXdgDataHome) {
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set for the child alone; the test's own environment stays as it was.
    env.insert("XDG_DATA_HOME", dir.path());
    p.setProcessEnvironment(env);
    p.start(VANDREL_BINARY, {"--ctl", "status"});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 1);
    // No node runs there, so the command fails, and its error text names the path tried. That
    // shows which home was chosen without --home.
    EXPECT_TRUE(QString::fromUtf8(p.readAll()).contains(dir.path() + "/Vandrel/"));
}

// Starts a node with two seed addresses in a new home, so the counts below are those of a first
// start plus the two nodes.
TEST(CommandLine, StatusAndErrorsOfARunningNode) {
    QTemporaryDir dir;
    NodeProcess node(dir.path() + "/home", {"--port", "26350", "--bind", "127.0.0.5", "--node",
                                            "127.0.0.6:6346", "--node", "127.0.0.7:7000"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();

    const QJsonObject status = node.Command({"status"});
    EXPECT_EQ(status.value("state").toString(), "running");
    EXPECT_EQ(status.value("version").toString(), "3.3");
    EXPECT_EQ(status.value("port").toInt(), 26350);
    EXPECT_EQ(status.value("bindAddress").toString(), "127.0.0.5");
    // The external address is reported with each part padded to three digits, unlike the bind
    // address above.
    EXPECT_EQ(status.value("externalAddress").toString(), "127.000.000.005");
    EXPECT_EQ(status.value("networkStatus").toInt(), 1);
    const QJsonObject counts = status.value("counts").toObject();
    EXPECT_EQ(counts.size(), 25);
    EXPECT_EQ(counts.value("network").toInt(), 4) << "recent downloads, excluded, chart, types";
    EXPECT_EQ(counts.value("system").toInt(), 6);
    EXPECT_GT(counts.value("remoteSettings").toInt(), 50) << "defaults of a new home";
    EXPECT_EQ(counts.value("nodes").toInt(), 2) << "--node seeds the cache of a new home";
    EXPECT_EQ(counts.value("shares").toInt(), 1) << "the download directory is shared";
    EXPECT_EQ(counts.value("fileTypes").toInt(), 7) << "six default types and Dangerous";

    // An unknown command and surplus arguments are errors. "quit now" in particular must not stop
    // the node, since the steps after it need it running.
    EXPECT_TRUE(node.Command({"frobnicate"}).contains("error"));
    EXPECT_TRUE(node.Command({"status", "extra"}).contains("error"));
    EXPECT_TRUE(node.Command({"quit", "now"}).contains("error"));

    // The first node is still running here and holds the home; the second must give up instead of
    // sharing its files.
    const RunResult second = RunVandrel({"--headless", "--home", node.Home()});
    EXPECT_EQ(second.exitCode, 1) << "a second node in the same home must not start";
    EXPECT_TRUE(second.output.contains("another Vandrel node"));
    EXPECT_EQ(node.Quit(), 0);
}

// Follows the node cache from the seed through added and refused entries to a restart in the same
// home.
TEST(CommandLine, NodeCacheCommands) {
    QTemporaryDir dir;
    NodeProcess node(dir.path() + "/home", {"--node", "127.0.0.6:6346"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    EXPECT_EQ(node.Command({"add-node", "127.0.0.8:7001"}).value("ok").toBool(), true);
    EXPECT_TRUE(node.Command({"add-node", "127.0.0.9"}).contains("error"));
    EXPECT_TRUE(node.Command({"add-node", "300.0.0.1:7001"}).contains("error"));
    EXPECT_TRUE(node.Command({"add-node", "127.0.0.9:80"}).contains("error")) << "ports below 1024";

    const QJsonObject all = node.Command({"nodes"});
    // The seed and the one accepted address make 2; the three refused ones left no entry.
    EXPECT_EQ(all.value("count").toInt(), 2);
    // The argument limits the number of items. Which of the two nodes comes first is left open, so
    // just the common start of the address is checked.
    const QJsonObject one = node.Command({"nodes", "1"});
    ASSERT_EQ(one.value("items").toArray().size(), 1);
    const QJsonObject first = one.value("items").toArray()[0].toObject();
    EXPECT_TRUE(first.value("address").toString().startsWith("127.0.0."));
    EXPECT_FALSE(first.value("firstSeen").toString().isEmpty());
    EXPECT_EQ(first.value("lastConnected").toString(), "") << "never connected, not 100 days ago";
    EXPECT_TRUE(node.Command({"nodes", "x"}).contains("error"));
    EXPECT_EQ(node.Command({"blocked"}).value("items").toArray().size(), 0);
    EXPECT_EQ(node.Quit(), 0);

    // Started without --node, so both entries must come from the files the first node saved. That
    // one has quit by now, since two nodes cannot share a home.
    NodeProcess again(node.Home());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Command({"nodes"}).value("count").toInt(), 2) << "the cache is saved";
    EXPECT_EQ(again.Quit(), 0);
}

// Runs the real client for each call, so exit codes and printed text are checked as a user's
// script would see them: 0 for an answer, 1 for an error, in JSON or, with --human, as plain text.
TEST(CommandLine, ControlClientCodesErrorFormsAndHumanTables) {
    QTemporaryDir dir;
    NodeProcess node(dir.path() + "/home");
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    struct Call {
        QStringList words;
        int exitCode;
        const char* output;
    };
    // Each text needs to be just a part of the output. The expected shares table stops before its
    // last column, because the path changes with the temporary directory.
    const Call calls[] = {
        {{"status"}, 0, "\"state\":\"running\""},
        {{"frob"}, 1, "unknown command frob; the commands are: add-node, add-search"},
        {{"cancel", "7"}, 1, "{\"error\":\"no download 7\"}"},
        {{"cancel", "x"}, 1, "{\"error\":\"usage: cancel ID\"}"},
        {{"results", "3"}, 1, "no search 3"},
        {{"remove-share", "4"}, 1, "no share 4"},
        {{"stealth", "maybe"}, 1, "usage: stealth [on|off]"},
        {{"help"}, 0, "{\"arguments\":\"SEARCH RESULT\",\"command\":\"download\""},
        {{"--human", "shares"},
         0,
         "id  fileCount  totalSize  shareSubdirs  defaultDownloadDir  path\n"
         " 1          0        0 B  yes           yes                 "},
        {{"--human", "help"}, 0, "cancel            ID"},
        {{"--human", "cancel", "7"}, 1, "error: no download 7"},
        {{"--human", "status"}, 0, "uptime: "},
    };
    for (const Call& call : calls) {
        const RunResult run = RunVandrel(QStringList{"--home", node.Home(), "--ctl"} + call.words);
        EXPECT_EQ(run.exitCode, call.exitCode) << call.words.join(' ').toStdString();
        EXPECT_TRUE(run.output.contains(call.output))
            << call.words.join(' ').toStdString() << ": " << run.output.toStdString();
    }
    // The table calls put --human after --ctl; here it stands before it and must have the same
    // effect.
    const RunResult before = RunVandrel({"--home", node.Home(), "--human", "--ctl", "shares"});
    EXPECT_TRUE(before.output.startsWith("id  fileCount")) << "--human also before --ctl";
    EXPECT_EQ(node.Quit(), 0);
}
