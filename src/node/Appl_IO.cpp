/*
 * Builds the program's subsystems in a fixed order, connects them to the background process table,
 * and takes them down again. Startup creates the data tree first, then the drivers, network and
 * handlers, and lets the background run once the library checks are done. Shutdown stops activity
 * before freeing the drivers and the tree. Steps run through Guarded, so a failed one can leave
 * its object null; later steps and the handlers therefore test pointers before use.
 * ApplicationState tells the other subsystems which phase the program is in.
 */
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
#include "downloads/DownloadLst.h"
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
#include "sharing/LibraryHasher.h"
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
#include "web/HomeConnect.h"

#include <cmath>

TApplIO* ApplIO = nullptr;

TApplIO::TApplIO(std::string home)
    : home_(std::move(home)), homeConnect_(std::make_unique<tHomeConnect>()) {
    // With one sample per minute, the week's sample count serves as minutes of running time. The
    // home connection exists before the data tree, so the branch is tested at the time of the
    // call.
    homeConnect_->minutesThisWeek = [] {
        return Branches.statistics ? Branches.statistics->CountThisWeek() : 0;
    };
    ApplIO = this;
}

TApplIO::~TApplIO() {
    // A later object may have taken over the global pointer; it is cleared only if it still refers
    // to this one.
    if (ApplIO == this) ApplIO = nullptr;
}

// Averages the old and new values in 64 bits, so the sum cannot overflow. A stored 20 and an
// elapsed 0.0004 days (40 units) give 30; an odd sum loses its half.
int32_t TApplIO::ConvergeDuration(int32_t stored, double elapsedDays) {
    const int64_t measured = std::llround(elapsedDays * 100000.0);
    return int32_t((int64_t(stored) + measured) / 2);
}

// Logs the exception and returns normally, so the caller goes on with the next step.
// SplashProgress runs after a failure too, but outside the try: an exception from it would end the
// whole sequence.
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
    // The measured start-up time runs from here to the ShowTree call and includes steps that
    // failed.
    splashStart_ = Clock::SystemNow();
    ApplicationState = ApplicationStates::Starting;
    Guarded("data tree", [this] { data_ = std::make_unique<tDPTDataStructuur>(home_); });
    // Read after the data-tree step and possibly null, which is why the duration further down is
    // stored only with a root present.
    TDataVandrel* root = Branches.root;
    Guarded("download driver", [this] { downloadDriver_ = std::make_unique<tDPTDownload>(); });
    Guarded("share driver", [this] { shareDriver_ = std::make_unique<tDPTShare>(home_); });
    Guarded("shared-file driver",
            [this] { sharedFileDriver_ = std::make_unique<tDPTSharedFile>(); });
    Guarded("file-type driver", [this] { fileTypeDriver_ = std::make_unique<tDPTFileType>(); });
    Guarded("search driver", [this] { searchDriver_ = std::make_unique<tDPTSearch>(); });
    // Both save hooks look at data_ when they are called, not when they are bound, so a request
    // without a data tree does nothing. Shutdown unbinds them before it takes anything down.
    Guarded("subsystem hooks", [this] {
        BindSubsystemHooks();
        DownloadHook.saveData = [this] {
            if (data_) data_->AutoSave();
        };
        BindDataSave([this] {
            if (data_) data_->AutoSave();
        });
    });
    // Listening begins while the state is still Starting; tVandrelServer closes incoming sockets
    // until the state becomes Running.
    Guarded("listening server", [] { StartListeningServer(); });
    Guarded("cache defragmenter",
            [this] { defragmenter_ = std::make_unique<tCacheDefragmenter>(); });
    Guarded("spoof ranges", [] { SpoofNodes.LoadSpoofRanges(); });
    // Queues the pieces already in the cache; the VerifyBlocks handler below works through them
    // once the background runs.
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
    // The table outlives this function, so its lambdas capture this or small helpers by value, not
    // references to locals. Shutdown frees the verifier, defragmenter and data tree before the
    // table, hence the null tests inside the handlers.
    Guarded("process table", [this] {
        // Each handler reports a run that found nothing to do, so that an idle node rests.
        ProcessHandlers handlers;
        handlers.GnuMessages = [] {
            if (!ProcessOneDescriptor()) ReportNoWork();
        };
        handlers.Connections = [] {
            // The number of connections before and after the upkeep shows whether something was
            // opened or freed; a null list counts as 0.
            const size_t before = PresentConnections ? PresentConnections->Items.size() : 0;
            if (PresentConnections) PresentConnections->KeepUp();
            QrpLeaf.Run();
            // Upkeep on its own clock; only a connection opened or freed counts as work.
            if ((PresentConnections ? PresentConnections->Items.size() : 0) == before)
                ReportNoWork();
        };
        handlers.QueryRespond = [] {
            const auto waiting = [] {
                return QueryResponder.Step == tQueryResponder::Idle ||
                       QueryResponder.Step == tQueryResponder::Pick;
            };
            // Rest is reported only when the responder was waiting both before and after the run.
            // Leaving Pick for a later step counts as work, and so does finishing an answer and
            // returning to Idle.
            const bool wasWaiting = waiting();
            QueryResponder.Run();
            if (wasWaiting && waiting()) ReportNoWork();
        };
        handlers.UploadsSendData = [] {
            if (!PresentUploadConnections || PresentUploadConnections->Items.empty()) {
                ReportNoWork();
                return;
            }
            // Waiting for room is no work: the socket asks for a slice once it has some.
            if (!PresentUploadConnections->SendStep()) ReportNoWork();
        };
        handlers.ClearIdleUploads = [] {
            const size_t before =
                PresentUploadConnections ? PresentUploadConnections->Items.size() : 0;
            if (PresentUploadConnections) PresentUploadConnections->ClearIdleUploads();
            // A before of 0 also covers a null list, and the short circuit then keeps the pointer
            // from being used.
            if (before == 0 || PresentUploadConnections->Items.size() == before) ReportNoWork();
        };
        handlers.Search = [] {
            if (!DPTSearch || !DPTSearch->SendQueries()) ReportNoWork();
        };
        handlers.SearchStatus = [] {
            if (!DPTSearch || !DPTSearch->SweepResults()) ReportNoWork();
        };
        handlers.Downloads = [] {
            if (!PresentDownloadConnections || !Branches.downloads ||
                Branches.downloads->ChildCount == 0) {
                ReportNoWork();
                return;
            }
            // Only a connection opened is work: downloads whose sources all wait rest.
            const size_t before = PresentDownloadConnections->Items.size();
            PresentDownloadConnections->StartNewConnections();
            // Uses <= because the list could also have become shorter, which is not the opening of
            // a connection.
            if (PresentDownloadConnections->Items.size() <= before) ReportNoWork();
        };
        handlers.DownloadSearch = [] {
            if (!DPTDownload || !DPTDownload->SearchSources()) ReportNoWork();
        };
        handlers.CancelDownloads = [] {
            if (!DPTDownload || !DPTDownload->RemoveCancelled()) ReportNoWork();
        };
        handlers.ClearIdleDownloads = [] {
            const size_t before =
                PresentDownloadConnections ? PresentDownloadConnections->Items.size() : 0;
            if (PresentDownloadConnections) PresentDownloadConnections->ClearIdleConnections();
            if (before == 0 || PresentDownloadConnections->Items.size() == before) ReportNoWork();
        };
        handlers.VerifyBlocks = [this] {
            // An empty queue lets the node rest; otherwise each run makes one VerifyNext call,
            // which keeps the slices short.
            if (!blocksVerify_ || blocksVerify_->PendingPieces.empty()) {
                ReportNoWork();
                return;
            }
            blocksVerify_->VerifyNext();
        };
        handlers.DefragCache = [this] {
            // Pieces join only within a download: without one the cache is not walked.
            if (!defragmenter_ || !Branches.downloads || Branches.downloads->ChildCount == 0) {
                ReportNoWork();
                return;
            }
            if (!defragmenter_->DefragNext()) ReportNoWork();
        };
        handlers.ValidateResponse = [] { ValidateResponse(); };
        // Files already in the library, and a scan of a share, are no work that should keep
        // the slices going; a file added or dropped is.
        const auto libraryCount = [] {
            return Branches.library ? Branches.library->ChildCount : 0;
        };
        handlers.HashFiles = [] {
            if (!LibraryHasher.Run()) ReportNoWork();
        };
        handlers.ShareCheck = [libraryCount] {
            // Without a library both counts are 0, so the run is reported as no work even though
            // pending files were processed.
            const int32_t before = libraryCount();
            if (DPTShare) DPTShare->ProcessPendingFiles();
            if (libraryCount() == before) ReportNoWork();
        };
        handlers.SharedFileCheck = [] {
            // The check after the start and a changed file are work even where the count
            // stays.
            if (!DPTSharedFile || !DPTSharedFile->CheckRandomFile()) ReportNoWork();
        };
        handlers.AutoSave = [this] {
            if (data_) data_->AutoSave();
        };
        handlers.KeepStatistics = [] {
            const TData* newest = Branches.statistics ? Branches.statistics->LastChild : nullptr;
            if (Branches.statistics) Branches.statistics->TakeSample();
            // Compares the newest node, not ChildCount: with 1,500 samples stored, TakeSample adds
            // one and prunes one, so the count would look unchanged.
            if (!Branches.statistics || Branches.statistics->LastChild == newest) ReportNoWork();
        };
        handlers.GnuNodeStatistics = [] {
            if (Branches.nodes) Branches.nodes->RecomputeStatistics();
        };
        handlers.HomeConnect = [] {
            if (!HomeConnect || !HomeConnect->HomeConnectStep()) ReportNoWork();
        };
        handlers.CalcNetworkStatus = [] {
            // Traffic totals are collected afresh for each calculation.
            if (Branches.root) Branches.root->CalcNetworkStatus(CollectTrafficTotals());
        };
        handlers.StatusBar = [this] { UpdateStatusBar(); };
        handlers.VORPKeepUp = [] {
            if (!Branches.vorpConnections || !Branches.vorpConnections->KeepUp()) ReportNoWork();
        };
        handlers.VORPClearIdle = [] {
            if (!Branches.vorpConnections || !Branches.vorpConnections->ClearIdle()) ReportNoWork();
        };
        handlers.VORPNodeScan = [] {
            if (!Branches.vorpNodes || !Branches.vorpNodes->NodeScan()) ReportNoWork();
        };
        // Announcements with no overlay connection to carry them are no work.
        const auto overlayConnected = [] {
            return Branches.vorpConnections && Branches.vorpConnections->ChildCount > 0;
        };
        // The helper is copied into the handler because the local variable is gone by the time the
        // background calls it.
        handlers.VORPRecentFileScan = [overlayConnected] {
            if (!Branches.recentFiles || !overlayConnected()) {
                ReportNoWork();
                return;
            }
            Branches.recentFiles->RebroadcastNextEntry();
        };
        handlers.VORPSharedFileScan = [overlayConnected] {
            if (!Branches.library || !overlayConnected()) {
                ReportNoWork();
                return;
            }
            Branches.library->AnnounceNextFile();
        };
        handlers.VORPPublishStatus = [] {
            if (!Branches.vorpConnections || !Branches.vorpConnections->PublishStatus())
                ReportNoWork();
        };
        handlers.VORPProcessMsg = [] {
            if (!Branches.vorpMessages || !Branches.vorpMessages->ProcessNext()) ReportNoWork();
        };
        background_ = std::make_unique<tDPTBackground>(handlers);
        // Paused at once, so the handlers do not run while shares and library are still being
        // checked; Resume follows when the state is Running.
        background_->Pause();
    });
    Guarded("shares", [] {
        if (DPTShare) DPTShare->CheckShares();
    });
    Guarded("library", [] {
        if (DPTSharedFile) DPTSharedFile->CheckLibrary();
    });
    ShowTree();
    // Stored only after the last guarded step, so the share and library checks are part of the
    // measured time.
    if (root)
        root->StartupDuration =
            ConvergeDuration(root->StartupDuration, Clock::SystemNow() - splashStart_);
    AddSystemMessage(ProgramName + " " + VersionText, "Take, share and enjoy.",
                     "Vandrel is free software for sharing files with everyone.");
    // Set before Resume: handlers that test the state, such as TakeSample, would otherwise return
    // without doing anything on their first run.
    ApplicationState = ApplicationStates::Running;
    if (Background) Background->Resume();
    // The argument must match the running version exactly; one naming a different version shows no
    // message.
    if (FirstArgument == "/upgraded" + VersionText)
        Message("Upgraded", "Vandrel has been succesfully upgraded to version " + VersionText,
                "You are now running Vandrel " + VersionText + ".");
}

// The order matters: pending actions finish first, then the background pauses, connections and
// helpers stop, and the drivers and data tree go last but for the process table. Freeing the tree
// earlier would take the branches from steps that still use them.
void TApplIO::Shutdown() {
    const double start = Clock::SystemNow();
    // From here on tVandrelServer turns new peers away, although the listening socket itself is
    // closed several steps later.
    ApplicationState = ApplicationStates::Closing;
    DownloadHook.saveData = nullptr;
    BindDataSave(nullptr);
    GuiActive = false;
    Presentation = nullptr;
    // Runs before the pause and before connections close, so the remaining actions still find the
    // subsystems in place.
    Guarded("priority actions", [] { PriorityProcesses().FinishAll(); });
    Guarded("pause background", [] {
        if (Background) Background->Pause();
    });
    // Released once the background is paused, so its handler is not due again; the handler would
    // find a null pointer and rest.
    Guarded("cache defragmenter", [this] { defragmenter_.reset(); });
    Guarded("connections", [] { StopGnutellaConnections(); });
    Guarded("overlay connections", [] {
        if (Branches.vorpConnections) Branches.vorpConnections->CloseAll();
    });
    // Passes SplashProgress on as a callback, so the display can also advance within this step and
    // not just after it.
    Guarded("download connections",
            [this] { StopDownloadConnections([this] { SplashProgress(); }); });
    Guarded("uploads", [] { StopUploadConnections(); });
    Guarded("block verifier", [this] { blocksVerify_.reset(); });
    Guarded("listening server", [] { StopListeningServer(); });
    // The drivers go after the connections have been stopped and before the data tree is released.
    Guarded("drivers", [this] {
        downloadDriver_.reset();
        shareDriver_.reset();
        sharedFileDriver_.reset();
        fileTypeDriver_.reset();
        searchDriver_.reset();
    });
    // Has to be stored while the root still exists, so the measured time leaves out the release of
    // the data tree and of the process table.
    if (Branches.root)
        Branches.root->ShutdownDuration =
            ConvergeDuration(Branches.root->ShutdownDuration, Clock::SystemNow() - start);
    Guarded("data tree", [this] { data_.reset(); });
    Guarded("process table", [this] { background_.reset(); });
}
