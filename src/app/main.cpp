#include "app/ControlClient.h"
#include "app/ControlCommands.h"
#include "app/ControlServer.h"
#include "app/HeadlessApplIO.h"
#include "app/Home.h"
#include "app/MakerCommands.h"
#include "app/MakerControlCommands.h"
#include "app/Options.h"
#include "app/SignalQuit.h"
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "downloads/DPT_Download.h"
#include "node/FirstDataFile.h"
#include "platform/Bind.h"
#include "platform/Descriptors.h"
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
// Result R (from 1) of search S (from 1) becomes a download.
TDownload* StartDownloadOfResult(int search, int result, std::string& error) {
    TData* s = Branches.searches ? Branches.searches->FirstChild : nullptr;
    for (int i = 1; s && i < search; ++i)
        s = s->Next;
    TData* r = s && search > 0 ? s->FirstChild : nullptr;
    for (int i = 1; r && i < result; ++i)
        r = r->Next;
    if (!r || result <= 0) {
        error = "no result " + std::to_string(result) + " in search " + std::to_string(search);
        return nullptr;
    }
    TDownload* download = DPTDownload ? DPTDownload->StartDownloadFromResult(
                                            RequestFromResult(*static_cast<TSearchResult*>(r)))
                                      : nullptr;
    if (!download) error = "the download was refused";
    return download;
}

// The window comes up when asked for and a display is there to show it.
bool WindowWanted(const Options& options) {
    return !options.headless && !options.ctl &&
           (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

int RunNode(const Options& options, const std::string& home, const std::string& executableDir,
            bool window) {
    SetBindAddress(options.bind);
    const std::string padded = options.bind.empty() ? std::string() : PadAddress(options.bind);
    if (!std::filesystem::exists(home)) {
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
            std::fprintf(stderr, "Vandrel: cannot create the home directory %s\n", home.c_str());
    }

    // The control socket comes first: a second node in the same home must not load and
    // later overwrite the data file of the first.
    ControlCommands commands;
    ControlServer control(commands);
    QString error;
    if (!control.Listen(QString::fromStdString(home + "Vandrel.ctl"), error)) {
        std::fprintf(stderr, "Vandrel: control socket: %s\n", error.toLocal8Bit().constData());
        if (error.startsWith("another")) return 1;
    }

    if (!VorpKeyTable::Load(ShippedDataFile(executableDir, "vorp-keys.txt")))
        std::fprintf(stderr, "Vandrel: no overlay key table, the overlay stays off\n");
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

    bool quitting = false;
    auto quit = [&] {
        if (quitting) return;
        quitting = true;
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
    AddNodeCommands(commands, quit);
    AddNodeCacheCommands(commands);
    AddGnutellaCommands(commands);
    AddSharingCommands(commands);
    AddUploadCommands(commands);
    AddRecentDownloadCommands(commands);
    AddSearchCommands(commands);
    AddDownloadCommands(commands, StartDownloadOfResult);
    AddVorpCommands(commands);
    AddHomeConnectCommands(commands);
    // The upgrade ends the node at once once its installer runs: the data file is saved,
    // and no further shutdown step may hold the installation's files.
    AddUpgradeCommands(commands, [&] {
        // A moment for the answer of the command to leave.
        QTimer::singleShot(100, [&] {
            if (io.DataStructure()) io.DataStructure()->Save();
            control.Close();
            std::filesystem::remove(home + "Vandrel.ctl");
            std::fflush(nullptr);
            std::_Exit(0);
        });
    });
    OnTerminationSignal(quit);
    const int code = QCoreApplication::exec();
    control.Close();
    std::filesystem::remove(home + "Vandrel.ctl");
    UserIO = nullptr;
    applIO.reset();
    mainWindow.reset();
    return code;
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<Options> options = ParseOptions(args, error);
    const bool window = options && WindowWanted(*options);
    std::unique_ptr<QCoreApplication> app;
    if (window) {
        auto* gui = new QApplication(argc, argv);
        gui->setQuitOnLastWindowClosed(false);
        app.reset(gui);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    Random::SeedFromClock();
    const std::string executableDir = QCoreApplication::applicationDirPath().toStdString();
    int makerExit = 0;
    if (RunMakerCommand(args, executableDir, makerExit)) return makerExit;
    if (!options) {
        std::fprintf(stderr, "Vandrel: %s\n%s%s", error.c_str(), UsageText, MakerUsageText);
        return 2;
    }
    const std::string home = ResolveHome(options->home, executableDir);
    if (options->ctl) return RunControlClient(home, options->ctlCommand);
    return RunNode(*options, home, executableDir, window);
}
