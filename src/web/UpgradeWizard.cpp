/*
 * Drives an upgrade from confirmation through download to the start of the installer. A press is
 * checked against the buttons of the current page and then switches the page, and entering the
 * download page starts the transfer. The installer is fetched first, from a second address if the
 * first fails, then its signature; only a valid signature leads on to the update page, and it is
 * checked once more before the start. Transfers may finish after the wizard is closed or
 * destroyed, so their callbacks reach it through a shared pointer that the destructor clears.
 */
#include "web/UpgradeWizard.h"

#include "core/Branches.h"
#include "platform/Files.h"
#include "platform/HttpGet.h"
#include "web/DataVandrel.h"
#include "web/InstallerSignature.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>

namespace {
// Buttons and Press share these ids; a "Finish" button is NextButton under another caption.
constexpr int CancelButton = 1, NextButton = 2, PreviousButton = 3;

// The transfer may take an hour in all (3600000 ms) and 536870912 bytes, with an idle limit of one
// minute.
HttpGetLimits InstallerLimits() {
    HttpGetLimits limits;
    limits.idleTimeoutMs = 60000;
    limits.totalTimeoutMs = 60 * 60 * 1000;
    limits.maxBytes = 512LL * 1024 * 1024;
    return limits;
}

// A detached signature has 64 bytes, so 4096 is ample and keeps a wrong answer, such as a web
// page, small.
HttpGetLimits SignatureLimits() {
    HttpGetLimits limits;
    limits.idleTimeoutMs = 30000;
    limits.totalTimeoutMs = 60000;
    limits.maxBytes = 4096;
    return limits;
}

// Empty without a root, in which case the title ends after "Vandrel ".
std::string NewestVersion() {
    const TDataVandrel* root = Branches.root;
    return root ? std::to_string(root->NewestMajor) + "." + std::to_string(root->NewestMinor)
                : std::string();
}
} // namespace

tUpgradeWizard::tUpgradeWizard(std::string programDir, std::string keysFile)
    : programDir_(std::move(programDir)), keysFile_(std::move(keysFile)),
      self_(std::make_shared<tUpgradeWizard*>(this)) {
    // Uses the member, as the parameter has already been moved from.
    if (IsPackagedInstallation(programDir_)) page_ = UpgradePage::Packaged;
    // Joined without a separator, so DownloadDir must end with one. Without a root the target
    // stays empty, and Download goes to the error page before using it.
    if (Branches.root) target_ = Branches.root->DownloadDir + "Install_Vandrel.Exe";
}

tUpgradeWizard::~tUpgradeWizard() {
    *self_ = nullptr;
}

bool tUpgradeWizard::IsPackagedInstallation(const std::string& programDir) {
    // The closing slash matters: "/usr/bin/" counts, "/usrdata/" does not. A directory that does
    // not exist is not writable either and so counts as packaged.
    return programDir.starts_with("/usr/") ||
           !QFileInfo(QString::fromStdString(programDir)).isWritable();
}

std::string tUpgradeWizard::PageName() const {
    switch (page_) {
    case UpgradePage::Confirm:
        return "confirm";
    case UpgradePage::Download:
        return "download";
    case UpgradePage::Update:
        return "update";
    case UpgradePage::Error:
        return "error";
    case UpgradePage::Packaged:
        return "packaged";
    }
    return {};
}

std::string tUpgradeWizard::Title() const {
    return "Upgrade to Vandrel " + NewestVersion();
}

std::vector<std::string> tUpgradeWizard::Texts() const {
    switch (page_) {
    case UpgradePage::Confirm:
        return {"You are about to upgrade your version of Vandrel.",
                "The following steps will be proceeded:",
                "1. The latest version of Vandrel will be downloaded from " + MakerWebSite + ".",
                "2. Vandrel will be closed down and upgraded to the latest version.",
                "3. Vandrel will be restarted. ",
                "The file you downloaded will be placed in your download-directory.  It is a fully "
                "functional ",
                "install program. If you wish you can use it for later reinstalls or for "
                "installing Vandrel on other PC's . ",
                "Vandrel can also be downloaded by hand from " + MakerWebSite};
    case UpgradePage::Download:
        return {"Downloading the Vandrel installation file.", target_};
    case UpgradePage::Update:
        return {"Ready to perform upgrade",
                "Click the next button to close down, upgrade and restart Vandrel.",
                "Your data will be saved. Downloads and searches will continue after the upgrade."};
    case UpgradePage::Error:
        return {"Error during downloading the Vandrel installation file.",
                "Vandrel cannot be upgraded right now. Possible causes:",
                "- You are not connected to the internet.",
                "- Your harddisk is full.",
                "- The Vandrel website is too busy or not reachable. ",
                "We suggest you check your internet connection and your harddisk.Or try again a "
                "littel later. ",
                "Vandrel can also be downloaded by hand from " + MakerWebSite};
    case UpgradePage::Packaged:
        return {"A new version of Vandrel is available: Vandrel " + NewestVersion() + ".",
                "This copy of Vandrel was installed by the system's package manager.",
                "Install the package of the new version to upgrade."};
    }
    return {};
}

// These lists are also the rules for Press: on the download page only Cancel works, and the
// packaged page has no Cancel at all.
std::vector<WizardButton> tUpgradeWizard::Buttons() const {
    switch (page_) {
    case UpgradePage::Confirm:
        return {{CancelButton, "Cancel", true}, {NextButton, "Next >>", true}};
    case UpgradePage::Download:
        return {{CancelButton, "Cancel", true},
                {NextButton, "Next >>", false},
                {PreviousButton, "<< Previous", false}};
    case UpgradePage::Update:
        return {{CancelButton, "Cancel", true},
                {NextButton, "Next >>", true},
                {PreviousButton, "<< Previous", true}};
    case UpgradePage::Error:
        return {{CancelButton, "Cancel", true},
                {NextButton, "Finish", true},
                {PreviousButton, "<< Previous", true}};
    case UpgradePage::Packaged:
        return {{NextButton, "Finish", true}};
    }
    return {};
}

void tUpgradeWizard::Press(int id) {
    if (closed_) return;
    bool enabled = false;
    for (const WizardButton& b : Buttons())
        enabled |= b.id == id && b.enabled;
    if (!enabled) return;
    // Cancel means the same on each page that has it, so the switch below deals only with Next and
    // Previous.
    if (id == CancelButton) return Close();
    switch (page_) {
    case UpgradePage::Confirm:
        return ShowPage(UpgradePage::Download);
    case UpgradePage::Update:
        if (id == PreviousButton) return ShowPage(UpgradePage::Confirm);
        return Perform();
    case UpgradePage::Error:
        if (id == PreviousButton) return ShowPage(UpgradePage::Confirm);
        return Close();
    case UpgradePage::Packaged:
        return Close();
    // Next and Previous are disabled on this page and Cancel has returned above, so nothing is
    // left to do.
    case UpgradePage::Download:
        return;
    }
}

void tUpgradeWizard::KeyUp(WizardKey key) {
    if (key == WizardKey::Escape) {
        // The packaged page has no Cancel button, so Escape does nothing there.
        if (page_ != UpgradePage::Packaged) Press(CancelButton);
        return;
    }
    // Enter stands for Next, so on the update page it starts the installer and on the error page
    // it closes the wizard.
    if (page_ != UpgradePage::Download) Press(NextButton);
}

void tUpgradeWizard::ShowPage(UpgradePage page) {
    page_ = page;
    // The page is set and announced before the download starts, because StartDownload can call
    // ShowPage again at once, for instance for the error page when there is no root.
    Changed();
    if (page == UpgradePage::Download) StartDownload();
}

void tUpgradeWizard::Close() {
    // Only marks the wizard as closed. A running transfer is not stopped here; its callback sees
    // the mark and deletes the files.
    closed_ = true;
    Changed();
}

void tUpgradeWizard::Changed() {
    if (onChanged) onChanged();
}

void tUpgradeWizard::StartDownload() {
    // Clears what an earlier attempt left, since the user can come back here from the error page.
    progress_ = 0;
    failure_.clear();
    Download(1);
}

// Tries address 1, then 2; index 3 means that both failed, and failure_ then holds the reason of
// the second. Only a failed transfer moves on to the next address: a missing or invalid signature
// ends on the error page.
void tUpgradeWizard::Download(int index) {
    const TDataVandrel* root = Branches.root;
    if (index > 2 || !root) return ShowPage(UpgradePage::Error);
    const std::string url = index == 1 ? root->InstallerUrl1 : root->InstallerUrl2;
    HttpGetLimits limits = InstallerLimits();
    // Without a known total the bar stays where it is. Otherwise it shows the rounded percentage:
    // 3 of 8 bytes is 37.5 and gives 38.
    limits.progress = [self = self_](int64_t received, int64_t total) {
        if (!*self || total <= 0) return;
        (*self)->progress_ = int(std::lround(double(received) / double(total) * 100.0));
        (*self)->Changed();
    };
    HttpGetToFile(
        url, target_,
        [self = self_, index, url, target = target_](bool ok, const std::string& error) {
            // Read when the callback runs, not when it is created, as the wizard may have gone in
            // between. For the same reason the target path is captured as a copy.
            tUpgradeWizard* wizard = *self;
            if (!wizard || wizard->closed_) {
                // Cancelled meanwhile: nothing unverified stays behind.
                DeleteFile(target);
                return;
            }
            if (!ok) {
                wizard->failure_ = error;
                return wizard->Download(index + 1);
            }
            // Passes on the address that worked, so the signature comes from the same place as the
            // installer.
            wizard->DownloadSignature(url);
        },
        std::move(limits));
}

void tUpgradeWizard::DownloadSignature(const std::string& url) {
    HttpGetToFile(
        url + ".sig", target_ + ".sig",
        [self = self_, target = target_](bool ok, const std::string& error) {
            tUpgradeWizard* wizard = *self;
            if (!wizard || wizard->closed_) {
                DeleteFile(target);
                DeleteFile(target + ".sig");
                return;
            }
            if (!ok) wizard->failure_ = "no signature: " + error;
            // Verified runs only when the signature file has arrived; if it fails, it puts its own
            // reason into failure_.
            if (ok && wizard->Verified()) return wizard->ShowPage(UpgradePage::Update);
            // An installer that cannot be trusted is not left where it could be started.
            DeleteFile(wizard->target_);
            DeleteFile(wizard->target_ + ".sig");
            wizard->ShowPage(UpgradePage::Error);
        },
        SignatureLimits());
}

bool tUpgradeWizard::Verified() {
    std::string why;
    // The keys are read from their file anew at each check. On success failure_ keeps its old
    // value.
    if (VerifyDetachedSignature(target_, target_ + ".sig", ReadPublicKeys(keysFile_), why))
        return true;
    failure_ = why;
    return false;
}

void tUpgradeWizard::Perform() {
    // Checked again right before it runs: the file lies in a directory others may write to.
    if (!Verified()) return ShowPage(UpgradePage::Error);
    // A downloaded file usually lacks the right to execute, without which it could not be started.
    // The call replaces the whole set of permissions, so group and others get none.
    QFile::setPermissions(QString::fromStdString(target_),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The installer outlives us: it writes its own log, and none of our channels.
    QProcess installer;
    installer.setProgram(QString::fromStdString(target_));
    // The installer learns from the second argument which directory to upgrade.
    installer.setArguments({"/AutoUpdate", QString::fromStdString(programDir_)});
    installer.setStandardInputFile(QProcess::nullDevice());
    installer.setStandardOutputFile(QProcess::nullDevice());
    installer.setStandardErrorFile(QProcess::nullDevice());
    // A detached process goes on after this program ends, which the upgrade needs.
    if (!installer.startDetached()) {
        failure_ = "the installer did not start";
        return ShowPage(UpgradePage::Error);
    }
    // Reached only once the installer has started, so a failed start leaves the program running
    // with the error page shown.
    if (endProgram) endProgram();
}

std::unique_ptr<tUpgradeWizard> NewUpgradeWizard(const std::string& programDir) {
    // Joined without a separator, which is why programDir must end with '/'.
    return std::make_unique<tUpgradeWizard>(programDir, programDir + "upgrade-keys.pub");
}
