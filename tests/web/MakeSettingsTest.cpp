// Vandrel --make-settings: the shipped description gives the shipped default settings, and
// a faulty description is refused with its reason.
#include "node/FirstDataFile.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"
#include "web/RemoteSettingsFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// What a run of the program leaves to check: its exit code and all it printed.
struct Outcome {
    int exitCode;
    QString output;
};

// Runs the built program as a process of its own. Standard error is merged into the output, so a
// reason is found whichever stream it went to. The wait ends after 30 seconds at the latest.
Outcome MakeSettings(const QString& in, const QString& out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(VANDREL_BINARY, {"--make-settings", in, out});
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Reads the made file back and applies it to a fresh root and list, then compares the ids and
// values, in order, with the default list read from the text file. The two shipped data files must
// therefore be changed together.
TEST(MakeSettings, TheShippedDescriptionGivesTheDefaultSettings) {
    QTemporaryDir dir;
    const QString out = dir.path() + "/RMS03_03.VRS";
    ASSERT_EQ(MakeSettings(VANDREL_SOURCE_DIR "/data/remote-settings.json", out).exitCode, 0);
    const auto settings = ReadRemoteSettingsFile(out.toStdString());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->IsForThisVersion());
    TDataVandrel root;
    TRemoteSettingLst list;
    ApplyRemoteSettings(*settings, root, list);
    std::vector<std::pair<int, std::string>> made;
    for (const TData* n = list.FirstChild; n; n = n->Next)
        made.emplace_back(static_cast<const TRemoteSetting*>(n)->SettingId,
                          static_cast<const TRemoteSetting*>(n)->SettingValue);
    EXPECT_EQ(made, ReadDefaultRemoteSettings(VANDREL_SOURCE_DIR "/data/remote-settings.txt"));
    EXPECT_EQ(root.UseCounterMinutes, 60);
    EXPECT_TRUE(root.CountersEnabled);
}

TEST(MakeSettings, FaultyDescriptionsAreRefused) {
    // The reason is a part of the message, not all of it, so the wording around it may change.
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"[1, 2]", "must be a JSON object"},
        {"{\"version\": [3, 3], \"prodcut\": {}}", "unknown key prodcut"},
        {"{\"version\": [3]}", "version must be [major, minor]"},
        {"{\"version\": [3, 3], \"product\": {\"NewestMajor\": \"4\"}}", "must be a whole number"},
        {"{\"version\": [3, 3], \"product\": {\"ListenPort\": 1}}", "unknown product field"},
        {"{\"version\": [3, 3], \"spoofRanges\": [[\"10.0.0\", \"10.0.0.9\"]]}",
         "not a dotted IPv4 address"},
        {"{\"version\": [3, 3], \"fileTypes\": [{\"description\": \"A\", \"unit\": \"GB\", "
         "\"extensions\": []}]}",
         "unit must be"},
        {"{\"version\": [3, 3", "not JSON"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString in = dir.path() + "/in.json", out = dir.path() + "/out.VRS";
        QFile file(in);
        // Empties what the previous case wrote, as all cases share one path.
        file.open(QIODevice::WriteOnly);
        file.write(c.json);
        // The other process must find the whole text, so it is flushed before the run.
        file.close();
        const Outcome run = MakeSettings(in, out);
        EXPECT_EQ(run.exitCode, 1) << c.json;
        EXPECT_TRUE(run.output.contains(c.reason)) << run.output.toStdString();
        // A refused description leaves no output file. The path is shared, so one left by an
        // earlier case would show up here too.
        EXPECT_FALSE(QFile::exists(out)) << c.json;
    }
}
} // namespace
