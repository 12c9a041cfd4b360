// Options and control commands of the real binary.
#include "NodeProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CommandLine, BadOptionsPrintUsageAndExitTwo) {
    const QStringList cases[] = {{"--bogus"},
                                 {"--port"},
                                 {"--port", "70000"},
                                 {"--port", "x"},
                                 {"--bind", "127.0.0"},
                                 {"--node", "1.2.3.4"},
                                 {"--ctl"}};
    for (const QStringList& args : cases) {
        const RunResult run = RunVandrel(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.output.contains("usage: Vandrel")) << args.join(' ').toStdString();
    }
}

TEST(CommandLine, ControlClientWithoutNodeReportsError) {
    QTemporaryDir dir;
    const RunResult run = RunVandrel({"--home", dir.path(), "--ctl", "status"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("\"error\""));
}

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

    EXPECT_TRUE(node.Command({"frobnicate"}).contains("error"));
    EXPECT_TRUE(node.Command({"status", "extra"}).contains("error"));
    EXPECT_TRUE(node.Command({"quit", "now"}).contains("error"));

    const RunResult second = RunVandrel({"--headless", "--home", node.Home()});
    EXPECT_EQ(second.exitCode, 1) << "a second node in the same home must not start";
    EXPECT_TRUE(second.output.contains("another Vandrel node"));
    EXPECT_EQ(node.Quit(), 0);
}

TEST(CommandLine, NodeCacheCommands) {
    QTemporaryDir dir;
    NodeProcess node(dir.path() + "/home", {"--node", "127.0.0.6:6346"});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    EXPECT_EQ(node.Command({"add-node", "127.0.0.8:7001"}).value("ok").toBool(), true);
    EXPECT_TRUE(node.Command({"add-node", "127.0.0.9"}).contains("error"));
    EXPECT_TRUE(node.Command({"add-node", "300.0.0.1:7001"}).contains("error"));
    EXPECT_TRUE(node.Command({"add-node", "127.0.0.9:80"}).contains("error")) << "ports below 1024";

    const QJsonObject all = node.Command({"nodes"});
    EXPECT_EQ(all.value("count").toInt(), 2);
    const QJsonObject one = node.Command({"nodes", "1"});
    ASSERT_EQ(one.value("items").toArray().size(), 1);
    const QJsonObject first = one.value("items").toArray()[0].toObject();
    EXPECT_TRUE(first.value("address").toString().startsWith("127.0.0."));
    EXPECT_TRUE(node.Command({"nodes", "x"}).contains("error"));
    EXPECT_EQ(node.Command({"blocked"}).value("items").toArray().size(), 0);
    EXPECT_EQ(node.Quit(), 0);

    NodeProcess again(node.Home());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Command({"nodes"}).value("count").toInt(), 2) << "the cache is saved";
    EXPECT_EQ(again.Quit(), 0);
}
