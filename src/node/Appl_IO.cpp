#include "node/Appl_IO.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/SaveRequest.h"
#include "core/SysPriorityProcess.h"
#include "core/Version.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CacheDefragmenter.h"
#include "downloads/DPT_Download.h"
#include "downloads/DownloadHooks.h"
#include "downloads/PresentDownloadConnections.h"
#include "gnutella/Connection.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnutellaNetwork.h"
#include "gnutella/NodeLst.h"
#include "gnutella/SpoofNodes.h"
#include "gnutella/Statistic.h"
#include "node/SubsystemHooks.h"
#include "node/TrafficTotals.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "search/DPT_Search.h"
#include "sharing/DPT_FileType.h"
#include "sharing/DPT_Share.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/QrpLeaf.h"
#include "sharing/QueryResponder.h"
#include "sharing/RecentFileLst.h"
#include "sharing/SharedFileLst.h"
#include "sharing/ValidateResponse.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VORPNodeLst.h"
#include "web/DataVandrel.h"

#include <cmath>

TApplIO* ApplIO = nullptr;

TApplIO::TApplIO(std::string home) : home_(std::move(home)) {
    ApplIO = this;
}

TApplIO::~TApplIO() {
    if (ApplIO == this) ApplIO = nullptr;
}

int32_t TApplIO::ConvergeDuration(int32_t stored, double elapsedDays) {
    const int64_t measured = std::llround(elapsedDays * 100000.0);
    return int32_t((int64_t(stored) + measured) / 2);
}

void TApplIO::Guarded(const char* step, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        LogWarning(LogArea::Program, std::string(step) + " skipped: " + e.what());
    } catch (...) {
        LogWarning(LogArea::Program, std::string(step) + " skipped");
    }
    SplashProgress();
}

void TApplIO::Startup() {
    splashStart_ = Clock::SystemNow();
    ApplicationState = ApplicationStates::Starting;
    Guarded("data tree", [this] { data_ = std::make_unique<tDPTDataStructuur>(home_); });
    TDataVandrel* root = Branches.root;
    Guarded("download driver", [this] { downloadDriver_ = std::make_unique<tDPTDownload>(); });
    Guarded("share driver", [this] { shareDriver_ = std::make_unique<tDPTShare>(home_); });
    Guarded("shared-file driver",
            [this] { sharedFileDriver_ = std::make_unique<tDPTSharedFile>(); });
    Guarded("file-type driver", [this] { fileTypeDriver_ = std::make_unique<tDPTFileType>(); });
    Guarded("search driver", [this] { searchDriver_ = std::make_unique<tDPTSearch>(); });
    Guarded("subsystem hooks", [this] {
        BindSubsystemHooks();
        DownloadHook.saveData = [this] {
            if (data_) data_->AutoSave();
        };
        BindDataSave([this] {
            if (data_) data_->AutoSave();
        });
    });
    Guarded("listening server", [] { StartListeningServer(); });
    Guarded("cache defragmenter",
            [this] { defragmenter_ = std::make_unique<tCacheDefragmenter>(); });
    Guarded("spoof ranges", [] { SpoofNodes.LoadSpoofRanges(); });
    Guarded("block verifier", [this] {
        blocksVerify_ = std::make_unique<tBlocksVerify>();
        blocksVerify_->QueueCachedPieces();
    });
    Guarded("node statistics", [] {
        if (Branches.nodes) Branches.nodes->RecomputeStatistics();
    });
    Guarded("connection lists", [] {
        StartGnutellaConnections();
        StartUploadConnections();
        StartDownloadConnections();
    });
    Guarded("download cache", [] {
        if (DPTDownload) DPTDownload->CleanCacheAtStart();
    });
    Guarded("dangerous extensions", [] {
        if (DPTFileType) DPTFileType->LoadDangerousExtensions();
    });
    Guarded("process table", [this] {
        ProcessHandlers handlers;
        handlers.GnuMessages = [] { ProcessOneDescriptor(); };
        handlers.Connections = [] {
            if (PresentConnections) PresentConnections->KeepUp();
            QrpLeaf.Run();
        };
        handlers.QueryRespond = [] { QueryResponder.Run(); };
        handlers.UploadsSendData = [] {
            if (PresentUploadConnections) PresentUploadConnections->SendStep();
        };
        handlers.ClearIdleUploads = [] {
            if (PresentUploadConnections) PresentUploadConnections->ClearIdleUploads();
        };
        handlers.Search = [] {
            if (DPTSearch) DPTSearch->SendQueries();
        };
        handlers.SearchStatus = [] {
            if (DPTSearch) DPTSearch->SweepResults();
        };
        handlers.Downloads = [] {
            if (PresentDownloadConnections) PresentDownloadConnections->StartNewConnections();
        };
        handlers.DownloadSearch = [] {
            if (DPTDownload) DPTDownload->SearchSources();
        };
        handlers.CancelDownloads = [] {
            if (DPTDownload) DPTDownload->RemoveCancelled();
        };
        handlers.ClearIdleDownloads = [] {
            if (PresentDownloadConnections) PresentDownloadConnections->ClearIdleConnections();
        };
        handlers.VerifyBlocks = [this] {
            if (blocksVerify_) blocksVerify_->VerifyNext();
        };
        handlers.DefragCache = [this] {
            if (defragmenter_) defragmenter_->DefragNext();
        };
        handlers.ValidateResponse = [] { ValidateResponse(); };
        handlers.ShareCheck = [] {
            if (DPTShare) DPTShare->ProcessPendingFiles();
        };
        handlers.SharedFileCheck = [] {
            if (DPTSharedFile) DPTSharedFile->CheckRandomFile();
        };
        handlers.AutoSave = [this] {
            if (data_) data_->AutoSave();
        };
        handlers.KeepStatistics = [] {
            if (Branches.statistics) Branches.statistics->TakeSample();
        };
        handlers.GnuNodeStatistics = [] {
            if (Branches.nodes) Branches.nodes->RecomputeStatistics();
        };
        handlers.CalcNetworkStatus = [] {
            if (Branches.root) Branches.root->CalcNetworkStatus(CollectTrafficTotals());
        };
        handlers.VORPKeepUp = [] {
            if (Branches.vorpConnections) Branches.vorpConnections->KeepUp();
        };
        handlers.VORPClearIdle = [] {
            if (Branches.vorpConnections) Branches.vorpConnections->ClearIdle();
        };
        handlers.VORPNodeScan = [] {
            if (Branches.vorpNodes) Branches.vorpNodes->NodeScan();
        };
        handlers.VORPRecentFileScan = [] {
            if (Branches.recentFiles) Branches.recentFiles->RebroadcastNextEntry();
        };
        handlers.VORPSharedFileScan = [] {
            if (Branches.library) Branches.library->AnnounceNextFile();
        };
        handlers.VORPPublishStatus = [] {
            if (Branches.vorpConnections) Branches.vorpConnections->PublishStatus();
        };
        handlers.VORPProcessMsg = [] {
            if (Branches.vorpMessages) Branches.vorpMessages->ProcessNext();
        };
        background_ = std::make_unique<tDPTBackground>(handlers);
        background_->Pause();
    });
    Guarded("shares", [] {
        if (DPTShare) DPTShare->CheckShares();
    });
    Guarded("library", [] {
        if (DPTSharedFile) DPTSharedFile->CheckLibrary();
    });
    ShowTree();
    if (root)
        root->StartupDuration =
            ConvergeDuration(root->StartupDuration, Clock::SystemNow() - splashStart_);
    AddSystemMessage(ProgramName + " " + VersionText, "Take, share and enjoy.",
                     "Vandrel is free software for sharing files with everyone.");
    ApplicationState = ApplicationStates::Running;
    if (Background) Background->Resume();
    if (FirstArgument == "/upgraded" + VersionText)
        Message("Upgraded", "Vandrel has been succesfully upgraded to version " + VersionText,
                "You are now running Vandrel " + VersionText + ".");
}

void TApplIO::Shutdown() {
    const double start = Clock::SystemNow();
    ApplicationState = ApplicationStates::Closing;
    DownloadHook.saveData = nullptr;
    BindDataSave(nullptr);
    GuiActive = false;
    Presentation = nullptr;
    Guarded("priority actions", [] { PriorityProcesses().FinishAll(); });
    Guarded("pause background", [] {
        if (Background) Background->Pause();
    });
    Guarded("cache defragmenter", [this] { defragmenter_.reset(); });
    Guarded("connections", [] { StopGnutellaConnections(); });
    Guarded("overlay connections", [] {
        if (Branches.vorpConnections) Branches.vorpConnections->CloseAll();
    });
    Guarded("download connections",
            [this] { StopDownloadConnections([this] { SplashProgress(); }); });
    Guarded("uploads", [] { StopUploadConnections(); });
    Guarded("block verifier", [this] { blocksVerify_.reset(); });
    Guarded("listening server", [] { StopListeningServer(); });
    Guarded("drivers", [this] {
        downloadDriver_.reset();
        shareDriver_.reset();
        sharedFileDriver_.reset();
        fileTypeDriver_.reset();
        searchDriver_.reset();
    });
    if (Branches.root)
        Branches.root->ShutdownDuration =
            ConvergeDuration(Branches.root->ShutdownDuration, Clock::SystemNow() - start);
    Guarded("data tree", [this] { data_.reset(); });
    Guarded("process table", [this] { background_.reset(); });
}
