#pragma once
// The upgrade wizard as a form that a window renders and a control command drives: four
// pages (Confirm, Download, Update, Error) with their texts, buttons and keys, the download
// of the installer and its signature, and the start of a verified installer with
// "/AutoUpdate" and the program's directory. A copy installed by the system's package
// manager gets one page that only tells of the newer version.
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class UpgradePage { Confirm, Download, Update, Error, Packaged };

struct WizardButton {
    int id;
    std::string caption;
    bool enabled;
};

enum class WizardKey { Enter, Escape };

class tUpgradeWizard {
public:
    // programDir ends with '/'; the maker's keys are read from keysFile.
    tUpgradeWizard(std::string programDir, std::string keysFile);
    ~tUpgradeWizard();

    static constexpr int Width = 600, Height = 300;
    std::string Caption() const { return "Upgrade Vandrel"; }
    UpgradePage Page() const { return page_; }
    std::string PageName() const;
    std::string Title() const; // "Upgrade to Vandrel " + newest version
    std::vector<std::string> Texts() const;
    std::vector<WizardButton> Buttons() const;
    int Progress() const { return progress_; } // the download page's bar, 0..100
    std::string Target() const { return target_; }
    // Why the download page went on to the error page.
    const std::string& Failure() const { return failure_; }
    bool Closed() const { return closed_; }

    // Presses a button of the current page; a disabled or unknown one does nothing.
    void Press(int id);
    void KeyUp(WizardKey key);

    // After every change of page, progress or closing.
    std::function<void()> onChanged;
    // Ends the program once the installer runs: save the data file, exit with code 0.
    std::function<void()> endProgram;

    // The program's directory counts as the package manager's when the user cannot write it
    // or it lies below /usr.
    static bool IsPackagedInstallation(const std::string& programDir);

private:
    void ShowPage(UpgradePage page);
    void StartDownload();
    void Download(int index);
    void DownloadSignature(const std::string& url);
    bool Verified();
    void Perform();
    void Close();
    void Changed();

    std::string programDir_, keysFile_;
    UpgradePage page_ = UpgradePage::Confirm;
    int progress_ = 0;
    std::string target_, failure_;
    bool closed_ = false;
    std::shared_ptr<tUpgradeWizard*> self_;
};

// The wizard of the program in programDir (ending with '/'), checking against the keys file
// installed beside it, "upgrade-keys.pub".
std::unique_ptr<tUpgradeWizard> NewUpgradeWizard(const std::string& programDir);
