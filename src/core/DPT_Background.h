#pragma once
// The process table: creates the background controller and declares every periodic
// process of the program with its lottery weight, minimum interval and handler. It also
// carries the services that ride on the controller: event time accounting, temporary
// processes of priority actions, the clock process, deferred disposal of tree nodes and a
// one-shot call on the next clock tick.
#include "core/VdBackground.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TData;

// The operations of the owners, created before the table and bound by the startup code.
// A new process gets its handler here and its line in the table of DPT_Background.cpp.
struct ProcessHandlers {
    std::function<void()> GnuMessages;       // inbound queue: handle one descriptor
    std::function<void()> Connections;       // connection list: keep the connections up
    std::function<void()> Search;            // search driver: send the queries of a search
    std::function<void()> SearchStatus;      // search driver: sweep the results of a search
    std::function<void()> VerifyBlocks;      // block verifier: look at one unconfirmed piece
    std::function<void()> DefragCache;       // cache defragmenter: join one small piece
    std::function<void()> QueryRespond;      // query responder: one step
    std::function<void()> UploadsSendData;   // upload list: one upload's send step
    std::function<void()> ClearIdleUploads;  // upload list: free finished and stalled uploads
    std::function<void()> SharedFileCheck;   // shared-file driver: drop a vanished file
    std::function<void()> ShareCheck;        // share driver: hand found files to the library
    std::function<void()> HashFiles;         // library hasher: read a bounded part of one file
    std::function<void()> ValidateResponse;  // address validation: inspect one recent file
    std::function<void()> KeepStatistics;    // statistics list: sample the traffic
    std::function<void()> AutoSave;          // data-tree owner: save the data file
    std::function<void()> GnuNodeStatistics; // node driver: recompute the node statistics
    std::function<void()> CalcNetworkStatus; // product node: compute the network status
    std::function<void()> HomeConnect;       // home connect: contact the maker's web server
    std::function<void()> StatusBar;         // user I/O: refresh the status bar
    // The overlay: keep its connections up, drop idle ones, scan its nodes, announce recent
    // and library files, publish the node status, handle one queued message.
    std::function<void()> VORPKeepUp, VORPClearIdle, VORPNodeScan, VORPRecentFileScan,
        VORPSharedFileScan, VORPPublishStatus, VORPProcessMsg;
    // Download connections: start new ones; the download driver: query for more sources and
    // remove cancelled downloads; download connections: end idle ones.
    std::function<void()> Downloads, DownloadSearch, CancelDownloads, ClearIdleDownloads;
};

// Socket event handlers whose time is accounted, by index.
enum BackgroundEvent : int {
    EV_RefreshFrame,
    EV_DownloadData,
    EV_GnutellaData,
    EV_VORPData,
    EV_Server,
    EV_SocketEvents,
    EventProcessCount
};

// Statistics groups of temporary processes, by index.
enum StatisticsGroup : int {
    SG_SortNodes,
    SG_SortData,
    SG_CompleteDownload,
    SG_TryConnectInspectNode,
    SG_SearchScanRecentFiles,
    SG_TryConnectApprovedNode,
    SG_RefreshCurrentNodeLst,
    StatisticsGroupCount
};

class tDPTBackground {
public:
    // Sets the program-wide Background to this table.
    explicit tDPTBackground(const ProcessHandlers& handlers,
                            TimeSource timeSource = BackgroundClock);
    ~tDPTBackground();
    tDPTBackground(const tDPTBackground&) = delete;
    tDPTBackground& operator=(const tDPTBackground&) = delete;

    TVDBackgroundController& Controller() { return *controller_; }
    // Sum of the weights of the permanent processes.
    uint32_t TableTotal() const { return tableTotal_; }
    TVDBackgroundProcessForEvents& EventProcess(BackgroundEvent index) { return *events_[index]; }
    // None for an index outside the groups.
    TVDBackgroundProcessStatsGroup* Group(int index);

    // Bracket a socket event handler; one event of the time is counted at most 5 seconds.
    void EventBegin(BackgroundEvent index);
    void EventEnd(BackgroundEvent index);

    // A process "Tempprocess<id>" with weightPercent hundredths of the table total, its
    // statistics going to the group; returns the id (from 1).
    int AddTemporary(int groupIndex, uint32_t weightPercent, std::function<void()> handler);
    // Unknown ids are ignored. Not from the temporary process's own handler.
    void RemoveTemporary(int id);
    TVDBackgroundProcess* Temporary(int id) const;

    void Pause() { controller_->SetPaused(true); }
    void Resume() { controller_->SetPaused(false); }

    // Destroys the node at the next clock tick; it stays where it is until then. A node
    // already waiting becomes a child of the new one, so that both go together.
    void DisposeLater(TData* node);
    // Calls the handler at the next clock tick; replaces one that has not run yet.
    void CallOnNextTick(std::function<void()> handler);

    // One run of the clock process "Systemtime".
    void ClockTick();
    // The clock's work for the window (history, button bar); none without a window.
    std::function<void()> WindowClockTick;

private:
    void Register(const char* name, uint32_t weight, std::function<void()> handler,
                  uint32_t minInterval);

    // Declared first so that every process is gone before the controller.
    std::unique_ptr<TVDBackgroundController> controller_;
    std::array<std::unique_ptr<TVDBackgroundProcessStatsGroup>, StatisticsGroupCount> groups_;
    std::array<std::unique_ptr<TVDBackgroundProcessForEvents>, EventProcessCount> events_;
    std::vector<std::unique_ptr<TVDBackgroundProcess>> permanent_;
    std::vector<std::unique_ptr<TVDBackgroundProcess>> temporaries_;
    uint32_t tableTotal_ = 0;
    int lastTemporaryId_ = 0;
    TData* waitingForDisposal_ = nullptr;
    std::function<void()> onNextTick_;
};

// The program's process table; none before startup creates it and after shutdown.
extern tDPTBackground* Background;

// What a process's handler calls when its run found nothing to do, so that the slice may
// end early and an idle program costs nothing. Not calling it means the run did work.
void ReportNoWork();
// A socket handler queued work for a process: the next slice starts as soon as the event
// loop is free.
void RequestSlice();
