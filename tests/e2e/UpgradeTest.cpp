// The upgrade end to end: an installed node learns of version 3.4 from the maker's server
// (nginx), refuses a tampered and an unsigned installer, then downloads the signed one,
// which replaces the programs and starts the new version with "/upgraded3.4".
#include "FreePort.h"
#include "uninstall/Sandbox.h"
#include "web/MakerServer.h"

#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "platform/Guid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// Runs an installed node in a sandbox against a local web server and takes it through refused and
// accepted upgrades. SetUp installs the current build, writes its data file, puts a signed, a
// tampered and an unsigned installer on the server and starts the node. Offer then publishes
// settings that name installer addresses and makes the node fetch them, after which Download walks
// the wizard to its outcome. Nearly all talk with the node goes through Ctl, which also reaches
// the process that the installer starts and that the fixture's own QProcess does not hold.
class UpgradeTest : public ::testing::Test {
protected:
    // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs, so it has to
    // cope with a node that never started.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The test's own signing key; its public line goes beside the installed program.
        ASSERT_EQ(box.Execute(Script(), {"new-key", box.Path("/key.pem")}).exitCode, 0);
        const Sandbox::Run key = box.Execute(Script(), {"public-key", box.Path("/key.pem")});
        ASSERT_EQ(key.exitCode, 0) << key.output.toStdString();
        publicKey = key.output.trimmed();

        // This is the version to upgrade from; the newer installer is read from the build's "next"
        // directory further down.
        const Sandbox::Run install = box.Execute(BuildDir() + "/bin/Install_Vandrel", {dir});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        QFile::remove(box.InstallerLog()); // what a later installer writes is looked at
        WriteBytes(dir + "upgrade-keys.pub", "# test key\n" + publicKey.toUtf8() + "\n");

        const int port = FreePort();
        QFile::remove(dir + "Vandrel.Bak");
        // A home that knows the test's server; home connect starts switched off.
        ASSERT_TRUE(WriteDataFile(dir + "Vandrel.Dat", [&](TDataVandrel& root) {
            root.CacheDir = (dir + "Cache/").toStdString();
            root.DownloadDir = (dir + "Download/").toStdString();
            root.ListenPort = port;
            root.ServentId = NewGuid();
            root.RemoteSettingsUrl1 = server.Url() + "settings/";
            auto* download = new TDownload;
            download->SetFileName("kept.bin");
            download->FileSize = 100000;
            // The cache file written below carries the same number, 000007, in its name.
            download->Id = 7;
            Branches.downloads->AddChild(download);
        }));
        // These two files stand for the user's data; the test looks for them again after the
        // upgrade.
        WriteBytes(dir + "Download/song.mp3", "music");
        WriteBytes(dir + "Cache/000007-0000000000.VCF", QByteArray(1000, 'c'));

        QFile next(BuildDir() + "/next/Install_Vandrel");
        ASSERT_TRUE(next.open(QIODevice::ReadOnly));
        const QByteArray installer = next.readAll();
        server.Put("dl/good.Exe", installer);
        QDir().mkpath(server.Root() + "/settings");
        ASSERT_EQ(
            box.Execute(Script(), {"sign", box.Path("/key.pem"), server.Root() + "/dl/good.Exe"})
                .exitCode,
            0);
        // One flipped bit in the middle leaves size and nearly all content alone, so that the
        // mismatch with the signature is what gives this installer away.
        QByteArray tampered = installer;
        tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
        server.Put("dl/tampered.Exe", tampered);
        // The signature of the good installer is put beside the changed bytes: it is present and
        // well formed, but belongs to other content.
        QFile::copy(server.Root() + "/dl/good.Exe.sig", server.Root() + "/dl/tampered.Exe.sig");
        // The bytes are those of the good installer and just the signature is missing, which must
        // be enough for a refusal.
        server.Put("dl/unsigned.Exe", installer);

        node.setProcessEnvironment(box.Environment());
        node.setProcessChannelMode(QProcess::MergedChannels);
        // The installed copy is started, not the one in the build directory, since its files are
        // what the upgrade replaces.
        node.start(dir + "Vandrel", {"--headless", "--home", dir, "--bind", "127.0.0.1"});
        ASSERT_TRUE(node.waitForStarted(10000));
        // A started process is not yet a node that answers, so the test waits until the status
        // command says "running".
        ASSERT_TRUE(WaitFor([&] { return Ctl({"status"})["state"] == "running"; }, 30000));
    }

    void TearDown() override {
        Ctl({"quit"});
        // After a successful upgrade this process has already ended, and the wait is skipped.
        // Killing is the last resort after 30 seconds.
        if (node.state() != QProcess::NotRunning && !node.waitForFinished(30000)) node.kill();
        // The version that the installer started.
        if (WaitFor([&] { return Ctl({"status"})["state"] == "running"; }, 1000)) Ctl({"quit"});
        // Ctl reports an error once no node answers. Waiting for that keeps the sandbox and the
        // server alive until the last node has gone.
        WaitFor([&] { return Ctl({"status"}).contains("error"); }, 30000);
    }

    static QString Script() { return VANDREL_SOURCE_DIR "/scripts/sign-installer.sh"; }

    // Starts the program a second time as a control client and parses what it prints. Output that
    // is not a JSON object comes back under "error", so a node that cannot be reached looks like a
    // refused command, and callers can poll through the time when none is running.
    QJsonObject Ctl(const QStringList& words) const {
        const Sandbox::Run run =
            box.Execute(VANDREL_BINARY, QStringList{"--home", dir, "--ctl"} + words, 20000);
        const QJsonDocument doc = QJsonDocument::fromJson(run.output.trimmed().toUtf8());
        return doc.isObject() ? doc.object() : QJsonObject{{"error", run.output}};
    }

    // Serves settings that offer 3.4 from these installer addresses, and fetches them.
    void Offer(const std::string& installer1, const std::string& installer2) {
        // The second installer address may be empty, as in the refused cases; the test of the good
        // installer uses it as the fallback.
        const QString json =
            QString(R"({"version": [3, 3], "product": {
            "NewestMajor": 3, "NewestMinor": 4, "CountersEnabled": true,
            "RemoteSettingsUrl1": "%1", "InstallerUrl1": "%2", "InstallerUrl2": "%3"}})")
                .arg(QString::fromStdString(server.Url() + "settings/"),
                     QString::fromStdString(installer1), QString::fromStdString(installer2));
        WriteBytes(box.Path("/settings.json"), json.toUtf8());
        // The program itself turns the JSON into the settings file. It lands under settings/, the
        // address that SetUp wrote into the node's data file and that these settings repeat.
        const Sandbox::Run made =
            box.Execute(VANDREL_BINARY, {"--make-settings", box.Path("/settings.json"),
                                         server.Root() + "/settings/RMS03_03.VRS"});
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        const QJsonObject now = Ctl({"home-connect", "now"});
        ASSERT_FALSE(now.contains("error")) << now["error"].toString().toStdString();
        // The command above starts the fetch without waiting for its end. The newest version may
        // be read once nothing is pending.
        ASSERT_TRUE(WaitFor([&] { return Ctl({"home-connect"})["pending"] == 0; }, 30000));
        ASSERT_EQ(Ctl({"home-connect"})["newestVersion"], "3.4");
    }

    // Opens the wizard, goes to the download page, and waits for the page after it.
    QJsonObject Download() {
        // The wizard has to be closed before this call, or it would not begin at the confirm page;
        // the refused cases end with "finish" for that reason.
        const QJsonObject confirm = Ctl({"upgrade"});
        EXPECT_EQ(confirm["page"].toString(), "confirm");
        EXPECT_EQ(confirm["title"].toString(), "Upgrade to Vandrel 3.4");
        const QJsonObject download = Ctl({"upgrade", "next"});
        // The transfer runs while the answer is on its way, so a quick success or failure may
        // already show the page after the download.
        EXPECT_TRUE(download["page"].toString() == "download" ||
                    download["page"].toString() == "update" ||
                    download["page"].toString() == "error");
        // Kept outside the lambda so that the last polled answer is returned. After a timeout it
        // still says "download", which the callers' page checks reject.
        QJsonObject state;
        WaitFor(
            [&] {
                state = Ctl({"upgrade"});
                return state["page"].toString() != "download";
            },
            60000);
        return state;
    }

    // The order of these members matters: dir is computed from box, so box must come first.
    // Destruction runs backwards, which ends the node object before the server and the sandbox.
    Sandbox box;
    MakerServer server;
    const QString dir = box.Path("/Vandrel Test/");
    QString publicKey;
    QProcess node;
};

TEST_F(UpgradeTest, SignedInstallerUpgradesAndTheOthersAreRefused) {
    // While home connect is off, "now" answers with an error, which Offer would take as a failure.
    // It is therefore switched on before the first offer.
    EXPECT_EQ(Ctl({"home-connect"})["enabled"], false);
    EXPECT_EQ(Ctl({"home-connect", "now"})["error"], "home connect is off");
    EXPECT_EQ(Ctl({"upgrade"})["error"], "no newer version of Vandrel is known");
    EXPECT_EQ(Ctl({"home-connect", "on"})["enabled"], true);

    // The download gets this name whatever the file is called on the server, so one path serves
    // for all the cases.
    const QString target = dir + "Download/Install_Vandrel.Exe";
    const struct {
        const char* name;
        std::string url;
        const char* failure;
    } refused[] = {{"tampered", server.Url() + "dl/tampered.Exe", "does not match"},
                   {"unsigned", server.Url() + "dl/unsigned.Exe", "no signature"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // With no second address there is nothing to fall back on, and the refusal of the first
        // one decides the outcome.
        Offer(r.url, "");
        const QJsonObject error = Download();
        EXPECT_EQ(error["page"].toString(), "error");
        EXPECT_TRUE(error["failure"].toString().contains(r.failure))
            << error["failure"].toString().toStdString();
        EXPECT_FALSE(QFile::exists(target)); // nothing left that could be started
        // Closes the wizard so that the next round can open it afresh at its confirm page.
        EXPECT_EQ(Ctl({"upgrade", "finish"})["closed"], true);
        EXPECT_EQ(Ctl({"status"})["version"], "3.3");
    }
    EXPECT_FALSE(QFile::exists(box.InstallerLog())); // no installer ran

    // The first address fails, the second serves the signed installer.
    Offer(server.Url() + "dl/missing.Exe", server.Url() + "dl/good.Exe");
    const QJsonObject update = Download();
    ASSERT_EQ(update["page"].toString(), "update") << update["failure"].toString().toStdString();
    EXPECT_EQ(update["progress"], 100);
    EXPECT_TRUE(QFile::exists(target));
    // The answer is not looked at. What counts is that the running node then ends by itself with
    // exit code 0.
    Ctl({"upgrade", "next"});
    ASSERT_TRUE(node.waitForFinished(30000));
    EXPECT_EQ(node.exitCode(), 0);

    // Between the two versions no node answers; "version" is then absent, reads as an empty
    // string, and the polling goes on. The result is asserted after the log has been read, so that
    // a failure can print it.
    const bool upgraded =
        WaitFor([&] { return Ctl({"status"})["version"].toString() == "3.4"; }, 60000);
    QFile log(box.InstallerLog());
    log.open(QIODevice::ReadOnly);
    const QByteArray logged = log.readAll();
    ASSERT_TRUE(upgraded) << logged.toStdString();
    EXPECT_TRUE(logged.contains("Vandrel has been succesfully upgraded to version 3.4"))
        << logged.toStdString();
    EXPECT_TRUE(QFile::exists(dir + "Vandrel.Dat"));
    EXPECT_TRUE(QFile::exists(dir + "Download/song.mp3"));
    EXPECT_TRUE(QFile::exists(dir + "Cache/000007-0000000000.VCF"));
    // The download record came from the data file of the old version, so finding it here shows
    // that the new version read that file.
    const QJsonObject downloads = Ctl({"downloads"});
    ASSERT_EQ(downloads["items"].toArray().size(), 1);
    EXPECT_EQ(downloads["items"].toArray()[0].toObject()["fileName"], "kept.bin");
    // Still switched on, and the remote settings' offer is kept.
    EXPECT_EQ(Ctl({"home-connect"})["enabled"], true);
}
} // namespace
