// The upgrade wizard's pages, buttons and keys, with installers served by nginx.
#include "web/MakerServer.h"

#include "core/Branches.h"
#include "platform/WaitUntil.h"
#include "web/DataVandrel.h"
#include "web/UpgradeWizard.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {
// Gives each test a root object that knows of release 3.4, a temporary folder for keys and
// downloads, and a local server holding a signed installer. Tests set the installer addresses on
// root, open a wizard and drive it by button ids or keys.
class UpgradeWizardTest : public ::testing::Test {
protected:
    UpgradeWizardTest() {
        root = new TDataVandrel;
        CompleteFixedBranches(root);
        root->NewestMajor = 3;
        root->NewestMinor = 4;
        root->DownloadDir = (dir.path() + "/Download/").toStdString();
        QDir().mkpath(dir.path() + "/Download");
        // Only remembered here, because a fatal assertion cannot be used in a constructor; SetUp
        // stops the test if the server did not start.
        started = server.Start();
        // A key of the test's own signs the served installer.
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
        // sodium_init returns 1 when the library is already initialised, which happens from the
        // second fixture in a process on, so anything from 0 up is success.
        EXPECT_EQ(sodium_init() >= 0, true);
        crypto_sign_keypair(publicKey, secretKey);
        QFile keys(KeysFile());
        keys.open(QIODevice::WriteOnly);
        // The key file holds a comment line and then the public key in base64.
        keys.write("# test\n" +
                   QByteArray(reinterpret_cast<char*>(publicKey), sizeof publicKey).toBase64() +
                   "\n");
        // Closing flushes the key to disk before any wizard is given the file's path.
        keys.close();
        const QByteArray installer = "#!/bin/sh\nexit 0\n";
        unsigned char signature[crypto_sign_BYTES];
        // The signature covers exactly the bytes served below, so changing the installer text
        // needs no other edit. The null pointer skips the length output, as the size is fixed.
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(installer.constData()),
                             installer.size(), secretKey);
        server.Put("Install_Vandrel.Exe", installer);
        // The signature is served as raw bytes, unlike the base64 key, under the installer's name
        // with .sig added.
        server.Put("Install_Vandrel.Exe.sig",
                   QByteArray(reinterpret_cast<char*>(signature), sizeof signature));
    }
    ~UpgradeWizardTest() override {
        delete root;
        // Resets the global branches, which were set up around the root just deleted, so the next
        // test does not start with pointers to it.
        Branches = FixedBranches{};
    }
    void SetUp() override { ASSERT_TRUE(started); }

    QString KeysFile() const { return dir.path() + "/upgrade-keys.pub"; }
    std::unique_ptr<tUpgradeWizard> Open() {
        return std::make_unique<tUpgradeWizard>((dir.path() + "/").toStdString(),
                                                KeysFile().toStdString());
    }
    // True as soon as the wizard leaves the download page, whether for the update page or the
    // error page, so callers must still check which one it reached.
    static bool Settled(const tUpgradeWizard& w) {
        return WaitUntil([&] { return w.Page() != UpgradePage::Download; }, 30000);
    }
    // Lists id and enabled state in the wizard's own button order, so one comparison checks which
    // buttons exist, their order and their state.
    static std::vector<std::pair<int, bool>> Enabled(const tUpgradeWizard& w) {
        std::vector<std::pair<int, bool>> enabled;
        for (const WizardButton& b : w.Buttons())
            enabled.emplace_back(b.id, b.enabled);
        return enabled;
    }

    QTemporaryDir dir;
    MakerServer server;
    bool started = false;
    TDataVandrel* root = nullptr;
};

TEST_F(UpgradeWizardTest, FromTheSecondAddressToTheUpdatePageAndBack) {
    // The first address gives no file, so reaching the update page proves that the wizard went on
    // to the second.
    root->InstallerUrl1 = server.Url() + "missing.Exe";
    root->InstallerUrl2 = server.Url() + "Install_Vandrel.Exe";
    auto wizard = Open();
    EXPECT_EQ(wizard->Title(), "Upgrade to Vandrel 3.4");
    EXPECT_EQ(wizard->Page(), UpgradePage::Confirm);
    EXPECT_EQ(Enabled(*wizard), (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));

    wizard->KeyUp(WizardKey::Enter); // Enter is Next, and the download starts
    // Checked before any waiting: the key press must return with the download still under way, or
    // the disabled buttons below could not be seen.
    ASSERT_EQ(wizard->Page(), UpgradePage::Download);
    EXPECT_EQ(Enabled(*wizard),
              (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, false}}));
    wizard->Press(2); // disabled: nothing happens
    EXPECT_EQ(wizard->Page(), UpgradePage::Download);
    ASSERT_TRUE(Settled(*wizard));
    ASSERT_EQ(wizard->Page(), UpgradePage::Update) << wizard->Failure();
    EXPECT_EQ(wizard->Progress(), 100);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(wizard->Target())));
    // DownloadDir already ends in a slash, so the name is simply appended; it is the second
    // address's file name, not missing.Exe.
    EXPECT_EQ(wizard->Target(), root->DownloadDir + "Install_Vandrel.Exe");

    wizard->Press(3); // << Previous: to the first page, not the download
    EXPECT_EQ(wizard->Page(), UpgradePage::Confirm);
    wizard->KeyUp(WizardKey::Escape);
    EXPECT_TRUE(wizard->Closed());
}

TEST_F(UpgradeWizardTest, ErrorPageWhenNoAddressServes) {
    // In the second row the last address serves the signature file itself, so a file does arrive,
    // but nothing is served under that name with another .sig added. The empty addresses fail as
    // well, ending on the error page like the others.
    const struct {
        const char* name;
        std::string url1, url2;
        const char* failure;
    } cases[] = {
        {"both missing", server.Url() + "none.Exe", server.Url() + "none2.Exe", "404"},
        {"no signature", server.Url() + "none.Exe", server.Url() + "Install_Vandrel.Exe.sig",
         "no signature"},
        {"no address", "", "", "not an HTTP address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root->InstallerUrl1 = c.url1;
        root->InstallerUrl2 = c.url2;
        // Opened anew each round, after the addresses are set, so no page or failure text carries
        // over from the previous case.
        auto wizard = Open();
        wizard->Press(2);
        ASSERT_TRUE(Settled(*wizard));
        EXPECT_EQ(wizard->Page(), UpgradePage::Error);
        // A substring is enough here, since the failure text may say more than the part that tells
        // the cases apart.
        EXPECT_NE(wizard->Failure().find(c.failure), std::string::npos) << wizard->Failure();
        // A failed attempt must leave no file at the target, including the case where the file
        // arrived but its signature did not.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(wizard->Target())));
        wizard->Press(3); // << Previous goes back to the first page
        EXPECT_EQ(wizard->Page(), UpgradePage::Confirm);
    }
}

TEST_F(UpgradeWizardTest, SignedByAnotherKeyIsRefused) {
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPublic, otherSecret);
    QFile keys(KeysFile());
    // Opening for writing replaces the fixture's key file. The served installer still carries the
    // signature made with the first key, so it is well formed but does not match the only key
    // listed.
    keys.open(QIODevice::WriteOnly);
    keys.write(QByteArray(reinterpret_cast<char*>(otherPublic), sizeof otherPublic).toBase64());
    keys.close();
    root->InstallerUrl1 = server.Url() + "Install_Vandrel.Exe";
    auto wizard = Open();
    wizard->Press(2);
    ASSERT_TRUE(Settled(*wizard));
    EXPECT_EQ(wizard->Page(), UpgradePage::Error);
    EXPECT_EQ(wizard->Failure(), "the signature does not match");
}

TEST_F(UpgradeWizardTest, APackagedCopyOnlyTellsOfTheNewVersion) {
    EXPECT_TRUE(tUpgradeWizard::IsPackagedInstallation("/usr/bin/"));
    EXPECT_FALSE(tUpgradeWizard::IsPackagedInstallation((dir.path() + "/").toStdString()));
    // The first argument alone selects the mode: with /usr/bin/ the wizard starts on the packaged
    // page instead of the confirm page.
    tUpgradeWizard wizard("/usr/bin/", KeysFile().toStdString());
    EXPECT_EQ(wizard.Page(), UpgradePage::Packaged);
    EXPECT_EQ(wizard.Texts()[0], "A new version of Vandrel is available: Vandrel 3.4.");
    // Enter closes the wizard here, whereas on the confirm page it starts the download.
    wizard.KeyUp(WizardKey::Enter);
    EXPECT_TRUE(wizard.Closed());
}
} // namespace
