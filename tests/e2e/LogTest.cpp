// The log: time stamps with date and time zone, levels, --log-file, and the lines of what
// happens.
#include "NodeProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// A file that does not exist yet reads as empty, so WaitForLine can start polling before the node
// has created its log.
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Rereads the whole file every 100 ms for up to 30 s; the text may stand anywhere in it, also
// within a longer line.
bool WaitForLine(const QString& path, const QString& text) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (Read(path).contains(text)) return true;
        QThread::msleep(100);
    }
    return false;
}
} // namespace

TEST(Log, LinesCarryDateTimeZoneAndLevelAndGoToTheLogFile) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/vandrel.log";
    NodeProcess node(dir.path() + "/home", {"--log-file", log});
    ASSERT_TRUE(node.Start()) << node.Log().toStdString();
    EXPECT_TRUE(node.Command({"add-search", "--contains", "anything"}).value("ok").toBool());
    ASSERT_TRUE(WaitForLine(log, "datafile: data file saved: "));
    EXPECT_EQ(node.Quit(), 0);

    // Read only after the node has quit, because the "stopped" line checked below is written on
    // the way out.
    const QString text = Read(log);
    EXPECT_TRUE(text.contains(" program: Vandrel 3.3 started in ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" program: stopped"));
    // The levels are padded to five characters, so "info " is followed by a second space before
    // the component name. The pattern is tied to the line start only and leaves the message free,
    // but a message broken over two lines would fail.
    const QRegularExpression stamp(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d (info |warn |error|debug) \w+: )");
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(node.Log().contains("started in")) << "the log file takes the place of stderr";

    // Without --log-file the lines would show up in Log(), so the absence of " info " there tells
    // that the level filters them.
    NodeProcess quiet(node.Home(), {"--log-level", "error"});
    ASSERT_TRUE(quiet.Start());
    EXPECT_EQ(quiet.Quit(), 0);
    EXPECT_FALSE(quiet.Log().contains(" info ")) << quiet.Log().toStdString();
}
