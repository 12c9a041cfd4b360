#pragma once
// The application object of the window: dialogs as windows, the splash around start-up
// and shutdown, the main menu, the main button bar and the status bar.
#include "node/Appl_IO.h"
#include "ui/HelpWindow.h"

#include <functional>
#include <memory>

class TFrmMain;
class TFrmSplash;

class WindowApplIO : public TApplIO {
public:
    // Main menu tags.
    enum MenuTag {
        MenuFile = 100,
        MenuAddSearch,
        MenuAddShare,
        MenuFileSeparator,
        MenuMinimize,
        MenuExit,
        MenuView = 200,
        MenuBack,
        MenuForward,
        MenuViewSeparator,
        MenuSearch,
        MenuDownloads,
        MenuShares,
        MenuLibrary,
        MenuNetwork,
        MenuHelp = 800,
        MenuIndex,
        MenuIntroduction,
        MenuManual,
        MenuHelpSeparator,
        MenuWebsite,
    };
    // Main button bar ids.
    enum ButtonId {
        ButtonBack = 1,
        ButtonForward = 2,
        ButtonHome = 3,
        ButtonAddSearch = 4,
        ButtonAddShare = 105,
        ButtonSearch = 106,
        ButtonDownloads = 107,
        ButtonLibrary = 108,
        ButtonNetwork = 109,
    };

    WindowApplIO(std::string home, TFrmMain& main);
    ~WindowApplIO() override;

    bool Question(const std::string& caption, const std::string& title,
                  const std::string& explanation) override;
    void Message(const std::string& caption, const std::string& title,
                 const std::string& explanation) override;
    void Error(const std::string& caption, const std::string& title,
               const std::string& explanation) override;
    bool Dialog(EditFrame& frame) override;
    void ShowHelp(int topic) override;
    // The upgrade wizard of the program's directory, in its window.
    void StartUpgrade() override;
    // Ends the program once the wizard's installer runs (set by main: the data file is saved
    // and the control socket removed).
    std::function<void()> endForUpgrade;
    void FatalMessage(const std::string& text) override;

    void Startup() override;
    void Shutdown() override;
    // The exit question; true when the user wants to close.
    bool ConfirmExit();

    void IsButtonEnabled(int buttonId, bool& enabled) const;
    // The "StatusBar" process: a refresh at most every quarter second; a run that comes
    // sooner reports no work.
    void UpdateStatusBar() override;
    // The status bar panels, the download rows and, once a minute, the network and chart.
    void RefreshStatusBar();
    void BuildMainMenu();
    void BuildMainButtonBar();
    void UpdateTitle();
    // The clock process's work for the window: history and main buttons.
    void ClockTick();

    HelpWindow& Help() { return help_; }
    TFrmMain& Main() { return main_; }

protected:
    void ShowSystemMessages() override;
    void SplashProgress() override;
    void ShowTree() override;

private:
    TFrmMain& main_;
    HelpWindow help_;
    std::unique_ptr<TFrmSplash> splash_;
    double lastMinuteRefresh_ = 0;
    double lastHistorySample_ = 0;
    double lastStatusBar_ = 0;
    double lastButtonRefresh_ = 0;
};
