// What a user changes reaches the data file within seconds: a node killed right after
// keeps its searches and shares.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// The ids file is written right after every save of the data file.
bool WaitForSavedLine(const QString& home, const QByteArray& line) {
    // The file is opened anew on each try, since it may not exist yet or may be replaced by the
    // next save.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QFile ids(home + "/Vandrel.ids");
        // Whole lines are compared: "searches : 3 2" does not match a file that still says
        // "searches : 3 1 2".
        if (ids.open(QIODevice::ReadOnly) && ids.readAll().split('\n').contains(line)) return true;
        QThread::msleep(100);
    }
    return false;
}

// Keeps the order of the node's answer, so the expected lists check order as well as content.
QStringList Ids(const NodeProcess& node, const char* list) {
    QStringList ids;
    for (const QJsonValue& v : node.Command({list}).value("items").toArray())
        ids << QString::number(v.toObject().value("id").toInt());
    return ids;
}
} // namespace

// Three nodes run one after another on the same home. The first two are killed, so what the next
// one shows can come from nothing but the files already on disk.
TEST(UserChanges, SearchesAndSharesSurviveAKillSecondsLater) {
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString music = dir.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(music));
    {
        // The inner scope destroys this node object before another one starts on the same home.
        NodeProcess node(home);
        ASSERT_TRUE(node.Start()) << node.Log().toStdString();
        EXPECT_TRUE(node.Command({"add-search", "--contains", "one"}).value("ok").toBool());
        EXPECT_TRUE(node.Command({"add-search", "--contains", "two"}).value("ok").toBool());
        EXPECT_TRUE(node.Command({"add-share", music}).value("ok").toBool());
        // The ids of the present searches follow the first number. That number stays 3 when search
        // 1 is stopped later, so it is not a count of them.
        ASSERT_TRUE(WaitForSavedLine(home, "searches : 3 1 2"));
        // Share 1 was there without being added. Both lines must be seen before the kill, which
        // gives the node no chance to save.
        ASSERT_TRUE(WaitForSavedLine(home, "shares : 3 1 2"));
        node.Kill();
    }
    {
        NodeProcess node(home);
        ASSERT_TRUE(node.Start()) << node.Log().toStdString();
        EXPECT_EQ(Ids(node, "searches"), (QStringList{"1", "2"}));
        EXPECT_EQ(Ids(node, "shares"), (QStringList{"1", "2"}));
        EXPECT_TRUE(node.Command({"stop-search", "1"}).value("ok").toBool());
        EXPECT_TRUE(node.Command({"remove-share", "2"}).value("ok").toBool());
        ASSERT_TRUE(WaitForSavedLine(home, "searches : 3 2"));
        node.Kill();
    }
    NodeProcess node(home);
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    // The stopped search and the removed share must not come back from an earlier save.
    EXPECT_EQ(Ids(node, "searches"), QStringList{"2"});
    EXPECT_EQ(Ids(node, "shares"), QStringList{"1"});
    EXPECT_EQ(node.Quit(), 0);
}
