#include "app/CommandTable.h"
#include "app/ControlClient.h"
#include "app/ControlCommands.h"
#include "app/ControlServer.h"
#include "app/HeadlessApplIO.h"
#include "app/Home.h"
#include "app/MakerCommands.h"
#include "app/Options.h"
#include "app/SignalQuit.h"
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ItemNumbers.h"
#include "core/UserIO.h"
#include "core/Version.h"
#include "downloads/DPT_Download.h"
#include "node/FirstDataFile.h"
#include "platform/Bind.h"
#include "platform/Descriptors.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "search/ResultDownload.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"
#include "ui/FRM_Main.h"
#include "ui/WindowApplIO.h"
#include "vorp/VorpKeyTable.h"
#include "web/DataVandrel.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
// Result `result` of search `search` (both ids) becomes a download.
TDownload* StartDownloadOfResult(int search, int result, std::string& error) {
    TData* s = Branches.searches ? ItemWithNumber(*Branches.searches, search) : nullptr;
    if (!s) {
        error = "no search " + std::to_string(search);
        return nullptr;
    }
    auto* r = dynamic_cast<TSearchResult*>(ItemWithNumber(*s, result));
    if (!r) {
        error = "no result " + std::to_string(result) + " in search " + std::to_string(search);
        return nullptr;
    }
    return DPTDownload ? DPTDownload->StartDownloadFromResult(RequestFromResult(*r)) : nullptr;
}

// Ends a start that cannot go on, as the fatal errors of the node do.
int CannotStart(const std::string& text) {
    std::fprintf(stderr, "Vandrel: %s\n", text.c_str());
    LogError(LogArea::Program, "cannot start: " + text);
    return 1;
}

// The window comes up when asked for and a display is there to show it.
bool WindowWanted(const Options& options) {
    return !options.headless && !options.ctl &&
           (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

int RunNode(const Options& options, const std::string& home, const std::string& executableDir,
            bool window) {
    RaiseOpenFileLimit();
    SetBindAddress(options.bind);
    const std::string padded = options.bind.empty() ? std::string() : PadAddress(options.bind);
    const std::string homeDir = home.substr(0, home.size() - 1);
    if (std::filesystem::exists(homeDir) && !std::filesystem::is_directory(homeDir))
        return CannotStart("the home " + homeDir + " is not a directory");
    if (!std::filesystem::exists(homeDir)) {
        FirstDataFileSettings first;
        first.home = home;
        first.listenPort = options.port.value_or(6346);
        first.externalAddress = padded;
        first.remoteSettingsFile = DefaultRemoteSettingsFile(executableDir);
        for (const std::string& node : options.nodes) {
            const size_t colon = node.rfind(':');
            first.nodes.emplace_back(node.substr(0, colon), std::stoi(node.substr(colon + 1)));
        }
        for (const std::string& node : options.vorpNodes) {
            const size_t colon = node.rfind(':');
            first.vorpNodes.emplace_back(node.substr(0, colon), std::stoi(node.substr(colon + 1)));
        }
        if (!WriteFirstDataFile(first))
            return CannotStart("the home directory " + homeDir + " cannot be created");
        LogInfo(LogArea::Program, "new home " + homeDir + " with a first data file");
    }

    // The control socket comes first: a second node in the same home must not load and
    // later overwrite the data file of the first.
    ControlCommands commands;
    ControlServer control(commands);
    QString error;
    const std::string controlPath = home + "Vandrel.ctl";
    if (!control.Listen(QString::fromStdString(controlPath), error)) {
        if (error.startsWith("another"))
            return CannotStart(error.toStdString() + " (" + homeDir + ")");
        LogWarning(LogArea::Program,
                   "no control socket " + controlPath + ": " + error.toStdString());
    }
    FatalCleanup = [&control, controlPath] {
        control.Close();
        std::filesystem::remove(controlPath);
    };

    if (!VorpKeyTable::Load(ShippedDataFile(executableDir, "vorp-keys.txt")))
        LogWarning(LogArea::Vorp, "no overlay key table, the overlay stays off");
    std::unique_ptr<TFrmMain> mainWindow;
    std::unique_ptr<TApplIO> applIO;
    if (window) {
        mainWindow = std::make_unique<TFrmMain>();
        applIO = std::make_unique<WindowApplIO>(home, *mainWindow);
    } else {
        applIO = std::make_unique<HeadlessApplIO>(home);
    }
    TApplIO& io = *applIO;
    UserIO = &io;
    io.FirstArgument = options.firstArgument;
    io.Startup();
    if (Branches.root && !padded.empty() && Branches.root->ExternalAddress.empty())
        Branches.root->ExternalAddress = padded;

    LogInfo(LogArea::Program, "Vandrel " + VersionText + " started in " + homeDir + ", port " +
                                  std::to_string(Branches.root ? Branches.root->ListenPort : 0));

    bool quitting = false;
    auto quit = [&] {
        if (quitting) return;
        quitting = true;
        LogInfo(LogArea::Program, "stopping");
        if (mainWindow) {
            GuiActive = false;
            mainWindow->hide();
        }
        io.Shutdown();
        QCoreApplication::exit(0);
    };
    if (mainWindow) {
        mainWindow->onClosed = quit;
        mainWindow->showMaximized();
    }
    CommandActions actions;
    actions.quit = quit;
    actions.startFromSearch = StartDownloadOfResult;
    // The upgrade ends the node at once once its installer runs: the data file is saved,
    // and no further shutdown step may hold the installation's files.
    actions.endForUpgrade = [&] {
        // A moment for the answer of the command to leave.
        QTimer::singleShot(100, [&] {
            if (io.DataStructure()) io.DataStructure()->Save();
            control.Close();
            std::filesystem::remove(controlPath);
            LogInfo(LogArea::Program, "stopped for the upgrade");
            std::fflush(nullptr);
            std::_Exit(0);
        });
    };
    if (mainWindow) static_cast<WindowApplIO&>(io).endForUpgrade = actions.endForUpgrade;
    AddAllCommands(commands, actions);
    OnTerminationSignal(quit);
    const int code = QCoreApplication::exec();
    control.Close();
    std::filesystem::remove(controlPath);
    FatalCleanup = nullptr;
    UserIO = nullptr;
    applIO.reset();
    mainWindow.reset();
    LogInfo(LogArea::Program, "stopped");
    return code;
}
} // namespace

int main(int argc, char** argv) {
    // The window needs its application object before anything else; the command line is read
    // first to know which one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments);
    const bool window = line.outcome == CommandLine::Run && WindowWanted(line.options);
    std::unique_ptr<QCoreApplication> app;
    if (window) {
        auto* gui = new QApplication(argc, argv);
        gui->setQuitOnLastWindowClosed(false);
        app.reset(gui);
    } else {
        // Without a window nothing needs the GLib main loop, and Qt's own dispatcher costs
        // less on each of an idle node's timer ticks. Programs that the node starts keep
        // the environment it was given.
        const bool asked = qEnvironmentVariableIsSet("QT_NO_GLIB");
        if (!asked) qputenv("QT_NO_GLIB", "1");
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!asked) qunsetenv("QT_NO_GLIB");
    }
    const std::string executableDir = QCoreApplication::applicationDirPath().toStdString();
    // The maker's commands run without a node and take their words as they come.
    int makerExit = 0;
    if (RunMakerCommand(std::vector<std::string>(argv + 1, argv + argc), executableDir, makerExit))
        return makerExit;
    switch (line.outcome) {
    case CommandLine::Help:
    case CommandLine::Version:
        std::fputs(line.text.c_str(), stdout);
        return 0;
    case CommandLine::Bad:
        std::fprintf(stderr, "Vandrel: %s\n%s", line.text.c_str(), UsageText);
        return 2;
    case CommandLine::Run:
        break;
    }
    const Options& options = line.options;
    std::string logError;
    if (!InstallLog(options.logLevel, options.logFile, logError)) return CannotStart(logError);
    Random::SeedFromClock();
    const std::string home = ResolveHome(options.home, executableDir);
    if (options.ctl) return RunControlClient(home, options.ctlCommand, options.human);
    return RunNode(options, home, executableDir, window);
}
