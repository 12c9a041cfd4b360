/*
 * Puts the application's requests on screen: modal questions and edit dialogs, the splash, the
 * menu, the button bar and the status bar. The constructor hangs callbacks on the main window,
 * ShowTree later fills that window and hooks the background clock, and Shutdown undoes the hook
 * before the tree goes. Periodic work arrives through UpdateStatusBar and ClockTick, which compare
 * the system time with the stored time of their last run and skip what comes too soon. Branches
 * and the data processes are global pointers that may be null, so they are tested wherever their
 * contents are read.
 */
#include "ui/WindowApplIO.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/Version.h"
#include "downloads/DPT_Download.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Clock.h"
#include "search/DPT_Search.h"
#include "search/SearchLst.h"
#include "sharing/DPT_Share.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"
#include "sharing/UploadChart.h"
#include "ui/FRM_Dialog.h"
#include "ui/FRM_Main.h"
#include "ui/FRM_Splash.h"
#include "ui/FRM_UserDialogs.h"
#include "ui/FRM_Wizard.h"
#include "ui/QtText.h"
#include "ui/TrafficChart.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_DataDetailPanel.h"
#include "ui/VDI_DataGrid.h"
#include "ui/frames/FrameWidget.h"
#include "web/DataVandrel.h"
#include "web/UpgradeWizard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>

namespace {
constexpr const char* WebSiteAddress = "https://vandrel.example.org/";
// The status bar and the main buttons refresh at most this often, although their processes
// are drawn far more often: each status bar refresh refreshes the download rows, and a
// person sees no faster change.
constexpr double StatusBarInterval = 0.25 * Clock::OneSecond;
// The clock asks the window to record its history no more often than this, however fast it ticks.
constexpr double HistoryInterval = 2 * Clock::OneSecond;

// Just the count 1 takes the singular: 0 gives "0 searches", 1 gives "1 search".
std::string Plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
} // namespace

// The window is held by reference and must outlive this object. The callbacks set here capture
// this, so they must not be called once this object is gone.
WindowApplIO::WindowApplIO(std::string home, TFrmMain& main)
    : TApplIO(std::move(home)), main_(main), help_(&main) {
    main_.MainBar().onEnableDisable = [this](int id, bool& enabled) {
        IsButtonEnabled(id, enabled);
    };
    main_.confirmClose = [this] { return ConfirmExit(); };
    // A percentage exists just for a download in column 2; -1 tells the grid that the cell has
    // none. The column is tested first, which spares the cast for the other cells.
    main_.Grid().progressOf = [](TData* object, int column) {
        auto* download = column == 2 ? dynamic_cast<TDownload*>(object) : nullptr;
        return download ? download->Percentage() : -1;
    };
    main_.TopPanel().decorate = [](TData* node, WidgetPanelBuilder& panel) {
        return dynamic_cast<TDataNetwork*>(node) ? AddTrafficChart(panel) : 0;
    };
}

// Defined here because the header merely declares TFrmSplash, and the unique_ptr needs the full
// type to delete it.
WindowApplIO::~WindowApplIO() = default;

bool WindowApplIO::Question(const std::string& caption, const std::string& title,
                            const std::string& explanation) {
    // The main window is the parent only while it is visible, so a question can also be asked
    // before it is shown.
    TFrmUserDialog dialog(UserDialogKind::Question, Qs(caption), QLines(title), QLines(explanation),
                          main_.isVisible() ? &main_ : nullptr);
    // Any result other than YesId counts as no.
    return dialog.Run() == TFrmUserDialog::YesId;
}

void WindowApplIO::Message(const std::string& caption, const std::string& title,
                           const std::string& explanation) {
    TFrmUserDialog dialog(UserDialogKind::Message, Qs(caption), QLines(title), QLines(explanation),
                          main_.isVisible() ? &main_ : nullptr);
    dialog.Run();
}

void WindowApplIO::Error(const std::string& caption, const std::string& title,
                         const std::string& explanation) {
    TFrmUserDialog dialog(UserDialogKind::Error, Qs(caption), QLines(title), QLines(explanation),
                          main_.isVisible() ? &main_ : nullptr);
    dialog.Run();
}

bool WindowApplIO::Dialog(EditFrame& frame) {
    // A frame for which no widget can be made is logged and answered with false, so the caller
    // goes on without a dialog.
    std::unique_ptr<FrameWidget> widgets = CreateFrameWidget(frame);
    if (!widgets) {
        std::fprintf(stderr, "Vandrel: no window for the dialog \"%s\"\n", frame.Caption().c_str());
        return false;
    }
    // The dialog takes over the widgets and frees them when this function ends; the frame stays
    // with the caller.
    TFrmDialog dialog(frame, std::move(widgets), &main_);
    return dialog.Run();
}

void WindowApplIO::StartUpgrade() {
    // Declared before the window that refers to it, so the wizard is destroyed after that window.
    const std::unique_ptr<tUpgradeWizard> wizard =
        NewUpgradeWizard(QCoreApplication::applicationDirPath().toStdString() + "/");
    // endForUpgrade is looked up when the wizard calls, not now, so it may be set later. The test
    // is needed because calling an empty std::function throws.
    wizard->endProgram = [this] {
        if (endForUpgrade) endForUpgrade();
    };
    TFrmWizard window(*wizard, &main_);
    window.Run();
}

void WindowApplIO::ShowHelp(int topic) {
    help_.ShowTopic(topic);
}

void WindowApplIO::FatalMessage(const std::string& text) {
    // Written before the box opens, because critical() blocks until the user closes it. The box
    // has no parent, so it does not depend on the main window.
    std::fprintf(stderr, "%s\n", Ss(QLines(text)).c_str());
    QMessageBox::critical(nullptr, Qs(ProgramName), QLines(text));
}

void WindowApplIO::Startup() {
    // The splash must exist before the base start-up runs, or SplashProgress has nothing to draw
    // on and returns at once.
    splash_ = std::make_unique<TFrmSplash>(TFrmSplash::Kind::Startup);
    splash_->Begin(Clock::SystemNow());
    TApplIO::Startup();
    splash_->hide();
    splash_.reset();
}

void WindowApplIO::Shutdown() {
    // Unhooked first: the tick captures this and works on the window, which is about to be
    // detached.
    if (Background) Background->WindowClockTick = nullptr;
    splash_ = std::make_unique<TFrmSplash>(TFrmSplash::Kind::Shutdown);
    // Read while the root still exists. The divisor is a double, so fractions survive: a stored
    // 250000 becomes 2.5.
    if (Branches.root) splash_->SetExpectedDuration(Branches.root->ShutdownDuration / 100000.0);
    splash_->Begin(Clock::SystemNow());
    // The window lets go before the base class shuts down what it was showing.
    main_.Detach();
    TApplIO::Shutdown();
    splash_->hide();
    splash_.reset();
}

void WindowApplIO::SplashProgress() {
    // Without a splash there is nothing to update. The state test below keeps the start-up
    // duration from replacing the shutdown duration that Shutdown has set.
    if (!splash_) return;
    // The expected time is known once the data file is loaded.
    if (Branches.root && ApplicationState == ApplicationStates::Starting)
        splash_->SetExpectedDuration(Branches.root->StartupDuration / 100000.0);
    splash_->Progress(Clock::SystemNow());
}

// Serves as the window's confirmClose; it returns the answer and closes nothing itself.
bool WindowApplIO::ConfirmExit() {
    return Question("Exit Vandrel?", "Close down and stop Vandrel?",
                    "Vandrel will be closed. All your data will be saved.\r\rDownloads and "
                    "searches will be resumed the next time you start Vandrel");
}

void WindowApplIO::ShowTree() {
    // Five widths make panels 0 to 4; RefreshStatusBar fills 0 to 3 and leaves the last one alone.
    main_.AddStatusPanels({90, 140, 170, 220, 200});
    UpdateTitle();
    BuildMainMenu();
    BuildMainButtonBar();
    main_.Attach();
    main_.SetRoot(Branches.root);
    // Hooked last, so the first tick finds the menu, the buttons and the tree in place.
    if (Background) Background->WindowClockTick = [this] { ClockTick(); };
}

void WindowApplIO::UpdateTitle() {
    main_.setWindowTitle(Qs(ProgramName + " " + VersionText));
}

// Parent tag 0 makes a top-level menu; other entries give the tag of a menu added before them. A
// "-" without a handler is a separator. The handlers read Branches when clicked, so they follow
// later changes to those pointers.
void WindowApplIO::BuildMainMenu() {
    TFrmMain& m = main_;
    m.AddMenuItem(0, "File", MenuFile, nullptr);
    m.AddMenuItem(MenuFile, "Add search", MenuAddSearch, [this] {
        // The branch is shown first, so the new search appears in view; without DPTSearch just the
        // dialog is skipped.
        main_.ShowBranch(Branches.searches);
        if (DPTSearch) DPTSearch->AddSearchDialog();
    });
    m.AddMenuItem(MenuFile, "Add share", MenuAddShare, [this] {
        main_.ShowBranch(Branches.shares);
        if (DPTShare) DPTShare->AddShareDialog();
    });
    m.AddMenuItem(MenuFile, "-", MenuFileSeparator, nullptr);
    m.AddMenuItem(MenuFile, "Minimize", MenuMinimize, [this] { main_.Minimize(); });
    // Asks the window to close instead of quitting the application, so the window's own close
    // handling still runs.
    m.AddMenuItem(MenuFile, "Exit", MenuExit, [this] { main_.close(); });
    m.AddMenuItem(0, "View", MenuView, nullptr);
    m.AddMenuItem(MenuView, "Back", MenuBack, [this] { main_.Back(); });
    m.AddMenuItem(MenuView, "Forward", MenuForward, [this] { main_.Forward(); });
    m.AddMenuItem(MenuView, "-", MenuViewSeparator, nullptr);
    m.AddMenuItem(MenuView, "Search", MenuSearch, [this] { main_.ShowBranch(Branches.searches); });
    m.AddMenuItem(MenuView, "Downloads", MenuDownloads,
                  [this] { main_.ShowBranch(Branches.downloads); });
    m.AddMenuItem(MenuView, "Shares", MenuShares, [this] { main_.ShowBranch(Branches.shares); });
    m.AddMenuItem(MenuView, "File library", MenuLibrary,
                  [this] { main_.ShowBranch(Branches.library); });
    m.AddMenuItem(MenuView, "Network", MenuNetwork, [this] { main_.ShowBranch(Branches.network); });
    m.AddMenuItem(0, "Help", MenuHelp, nullptr);
    m.AddMenuItem(MenuHelp, "Index", MenuIndex, [this] { ShowHelp(10); });
    m.AddMenuItem(MenuHelp, "Introduction", MenuIntroduction, [this] { ShowHelp(200); });
    m.AddMenuItem(MenuHelp, "Manual", MenuManual, [this] { ShowHelp(300); });
    m.AddMenuItem(MenuHelp, "-", MenuHelpSeparator, nullptr);
    m.AddMenuItem(MenuHelp, "Vandrel website", MenuWebsite,
                  [] { QDesktopServices::openUrl(QUrl(WebSiteAddress)); });
}

// The ids given here are the ones IsButtonEnabled switches on, so a button with a condition needs
// its id in both places.
void WindowApplIO::BuildMainButtonBar() {
    tVdButtonBar& bar = main_.MainBar();
    bar.AddLeft(
        "<< Back", ButtonBack, [this] { main_.Back(); }, 1);
    bar.AddLeft(
        "Forward >>", ButtonForward, [this] { main_.Forward(); }, 1);
    bar.AddLeft(
        "Home", ButtonHome, [this] { main_.ShowBranch(Branches.root); }, 1);
    bar.AddLeft(
        "Add search", ButtonAddSearch,
        [this] {
            main_.ShowBranch(Branches.searches);
            if (DPTSearch) DPTSearch->AddSearchDialog();
        },
        1);
    bar.AddLeft(
        "Add share", ButtonAddShare,
        [this] {
            main_.ShowBranch(Branches.shares);
            if (DPTShare) DPTShare->AddShareDialog();
        },
        1);
    bar.AddLeft(
        "Search", ButtonSearch, [this] { main_.ShowBranch(Branches.searches); }, 1);
    bar.AddLeft(
        "Downloads", ButtonDownloads, [this] { main_.ShowBranch(Branches.downloads); }, 1);
    bar.AddLeft(
        "File library", ButtonLibrary, [this] { main_.ShowBranch(Branches.library); }, 1);
    bar.AddLeft(
        "Network", ButtonNetwork, [this] { main_.ShowBranch(Branches.network); }, 1);
    // The enable callback has been in place since the constructor, so the buttons start in the
    // right state without waiting for a tick.
    bar.RefreshButtonStates();
}

void WindowApplIO::IsButtonEnabled(int buttonId, bool& enabled) const {
    switch (buttonId) {
    case ButtonBack:
        enabled = main_.History().CanGoBack();
        break;
    case ButtonForward:
        enabled = main_.History().CanGoForward();
        break;
    // The button goes off when the count reaches the limit: with a limit of 10, nine searches
    // leave it on and ten turn it off. A missing branch leaves it on.
    case ButtonAddSearch:
        enabled = !Branches.searches || Branches.searches->ChildCount < TSearchLst::MaxSearches;
        break;
    default:
        enabled = true;
    }
}

void WindowApplIO::UpdateStatusBar() {
    const double now = Clock::SystemNow();
    // An early run leaves lastStatusBar_ alone, so repeated early runs do not put off the next
    // refresh: after one at 10.00 seconds, a run at 10.10 is dropped and one at 10.25 refreshes.
    if (now < lastStatusBar_ + StatusBarInterval) {
        ReportNoWork();
        return;
    }
    lastStatusBar_ = now;
    RefreshStatusBar();
}

void WindowApplIO::RefreshStatusBar() {
    // Outside the running state the panels are blanked and the tree is not read.
    if (ApplicationState != ApplicationStates::Running) {
        for (int i = 0; i < 4; ++i)
            main_.SetStatusText(i, {});
        return;
    }
    main_.SetStatusText(0, Qs(" " + ProgramName + " " + VersionText));
    main_.SetStatusText(1, Qs(" Network status " +
                              std::to_string(Branches.root ? Branches.root->NetworkStatus : 0)));
    const long long searches = Branches.searches ? Branches.searches->ChildCount : 0;
    const long long results = Branches.searches ? Branches.searches->TotalResults() : 0;
    main_.SetStatusText(2, Qs(" " + Plural(searches, "search", "searches") + " - " +
                              Plural(results, "result", "results")));
    const long long downloads = Branches.downloads ? Branches.downloads->ChildCount : 0;
    const int active = DPTDownload ? DPTDownload->ActiveCount() : 0;
    // With nothing active the meter is not asked, so a rate left over from finished downloads does
    // not show.
    const double speed = active > 0 ? DownloadMeter.RecentRate() : 0.0;
    main_.SetStatusText(3, Qs(" " + Plural(downloads, "download", "downloads") + " - " +
                              std::to_string(active) + " active - " + FormatSpeed(speed)));
    // Both figures must be stored before Changed() announces them.
    if (Branches.downloads) {
        // The list's detail grid shows the figures of this refresh.
        Branches.downloads->StatusActiveCount = active;
        Branches.downloads->StatusSpeed = speed;
        Branches.downloads->Changed();
    }
    // This check lies behind the early return, so it runs only in the running state.
    // lastMinuteRefresh_ holds values of Now(), while the other stored times hold SystemNow(); do
    // not mix them.
    if (Now() > lastMinuteRefresh_ + Clock::OneMinute) {
        if (Branches.network) Branches.network->Changed();
        if (Branches.uploadChart) Branches.uploadChart->Changed();
        lastMinuteRefresh_ = Now();
    }
}

// The two intervals are checked separately. With a tick every 0.1 seconds the buttons are
// refreshed on each third tick. History comes first, so Back and Forward reflect an entry recorded
// in the same tick.
void WindowApplIO::ClockTick() {
    const double now = Clock::SystemNow();
    if (now >= lastHistorySample_ + HistoryInterval) {
        main_.RecordHistory();
        lastHistorySample_ = now;
    }
    if (now >= lastButtonRefresh_ + StatusBarInterval) {
        main_.MainBar().RefreshButtonStates();
        lastButtonRefresh_ = now;
    }
}

void WindowApplIO::ShowSystemMessages() {
    main_.ShowSystemMessages(OlderMessage(), NewerMessage());
}
