/*
 * Builds the table of background processes on one controller and offers the services around it.
 * The constructor registers the weighted periodic processes first, then the weightless ones that
 * only collect event times and group statistics, and last publishes the object in Background.
 * Handlers reach the controller through ReportNoWork and RequestSlice, which go by that pointer.
 * Temporary processes come and go by id, with weights scaled to the table's total. The Systemtime
 * process runs ClockTick, which refreshes the time and carries out what DisposeLater and
 * CallOnNextTick have left for it.
 */
#include "core/DPT_Background.h"

#include "core/Data.h"
#include "core/ProgramClock.h"
#include "core/SysPriorityProcess.h"
#include "platform/Clock.h"

#include <algorithm>
#include <string>
#include <utility>

// Not an owner. Null before the first tDPTBackground is built and after the current one is gone.
tDPTBackground* Background = nullptr;

namespace {
// One row of the table in the constructor. Weights count relative to each other, not as
// percentages; the interval is a lower bound, so the 900000 of AutoSave means at least 15 minutes
// between runs.
struct ProcessEntry {
    const char* name;
    uint32_t weight;
    uint32_t minInterval; // milliseconds, 0 = none
    std::function<void()> handler;
};

// Indexed by BackgroundEvent, so the order must follow its enumerators. The array bound rejects a
// name too many, but one too few would leave a null pointer at the end.
constexpr const char* EventProcessNames[EventProcessCount] = {"EV_RefreshFrame", "EV_DownloadData",
                                                              "EV_GnutellaData", "EV_VORPData",
                                                              "EV_Server",       "EV_SocketEvents"};

// The position of a name is the group index that AddTemporary and Group take.
constexpr const char* GroupNames[StatisticsGroupCount] = {"SG_SortNodes",
                                                          "SG_SortData",
                                                          "SG_CompleteDownload",
                                                          "SG_TryConnectInspectNode",
                                                          "SG_SearchScanRecentFiles",
                                                          "SG_TryConnectApprovedNode",
                                                          "SG_RefreshCurrentNodeLst"};

// The most that a single event may add to its TotalTime; see EventEnd.
constexpr double EventTimeCap = 5 * Clock::OneSecond;
} // namespace

tDPTBackground::tDPTBackground(const ProcessHandlers& handlers, TimeSource timeSource)
    : controller_(std::make_unique<TVDBackgroundController>(std::move(timeSource))) {
    controller_->SetPercApplicTime(75);
    controller_->SetInterval(10);
    controller_->SetDuration(9);

    // Every periodic process of the program. The lottery walks them in this order.
    const ProcessEntry table[] = {
        {"GnuMessages", 1097000, 0, handlers.GnuMessages},
        {"Connections", 38000, 30, handlers.Connections},
        {"QueryRespond", 163000, 0, handlers.QueryRespond},
        {"Search", 30000, 0, handlers.Search},
        {"SearchStatus", 40000, 0, handlers.SearchStatus},
        {"Downloads", 175000, 30, handlers.Downloads},
        {"DownloadSearch", 9500, 0, handlers.DownloadSearch},
        {"CancelDownloads", 4600, 0, handlers.CancelDownloads},
        {"ClearIdleDownloads", 13000, 0, handlers.ClearIdleDownloads},
        {"VerifyBlocks", 26000, 30, handlers.VerifyBlocks},
        {"DefragCache", 790, 0, handlers.DefragCache},
        {"UploadsSendData", 89000, 0, handlers.UploadsSendData},
        {"ClearIdleUploads", 9500, 0, handlers.ClearIdleUploads},
        {"SharedFileCheck", 3500, 0, handlers.SharedFileCheck},
        {"ShareCheck", 3500, 0, handlers.ShareCheck},
        // Its runs take far longer than most others' (a megabyte of hashing): a light
        // weight keeps the others' draws coming while it has work.
        {"HashFiles", 5000, 0, handlers.HashFiles},
        {"VORPKeepUp", 1500, 30, handlers.VORPKeepUp},
        {"VORPClearIdle", 1000, 0, handlers.VORPClearIdle},
        {"VORPNodeScan", 1000, 0, handlers.VORPNodeScan},
        {"VORPRecentFileScan", 4500, 0, handlers.VORPRecentFileScan},
        {"VORPSharedFileScan", 1000, 0, handlers.VORPSharedFileScan},
        {"VORPPublishStatus", 400, 0, handlers.VORPPublishStatus},
        {"VORPProcessMsg", 150000, 0, handlers.VORPProcessMsg},
        {"ValidateResponse", 10000, 0, handlers.ValidateResponse},
        {"KeepStatistics", 10000, 0, handlers.KeepStatistics},
        {"CleanUpPriorityProc", 5000, 0,
         [] {
             // When CleanUp returns false the run is reported as idle, so that it does not keep a
             // slice going. ClockTick follows the same rule.
             if (!PriorityProcesses().CleanUp()) ReportNoWork();
         }},
        {"HomeConnect", 10000, 180000, handlers.HomeConnect},
        {"AutoSave", 10, 900000, handlers.AutoSave},
        {"Gnu_NodeStatistics", 10, 900000, handlers.GnuNodeStatistics},
        {"CalcNetworkStatus", 40, 180000, handlers.CalcNetworkStatus},
        {"StatusBar", 15000, 0, handlers.StatusBar},
        {"Systemtime", 15000, 0, [this] { ClockTick(); }},
    };
    // Registers in table order and adds up the weights, which come to 1931850 for this table.
    // AddTemporary depends on that sum.
    for (const ProcessEntry& entry : table)
        Register(entry.name, entry.weight, entry.handler, entry.minInterval);

    // Weight 0, after every weighted process: the lottery never draws them.
    for (int i = 0; i < EventProcessCount; ++i)
        events_[i] = std::make_unique<TVDBackgroundProcessForEvents>(EventProcessNames[i],
                                                                     controller_.get());
    for (int i = 0; i < StatisticsGroupCount; ++i)
        groups_[i] =
            std::make_unique<TVDBackgroundProcessStatsGroup>(GroupNames[i], controller_.get());

    // Set last, so that the free functions below never reach a half-built object.
    Background = this;
}

// Clears the pointer only if it is still its own: when a second instance has taken over,
// destroying the first must not cut that one off.
tDPTBackground::~tDPTBackground() {
    if (Background == this) Background = nullptr;
}

// Does nothing without a Background, so a handler that calls it can also run on its own.
void ReportNoWork() {
    if (Background) Background->Controller().ReportNoWork();
}

void RequestSlice() {
    if (Background) Background->Controller().RequestSlice();
}

// For processes that live as long as this object. Temporary ones must not come through here, or
// their weight would enter tableTotal_ and shift the scale for later ones.
void tDPTBackground::Register(const char* name, uint32_t weight, std::function<void()> handler,
                              uint32_t minInterval) {
    auto process = std::make_unique<TVDBackgroundProcess>(name, controller_.get());
    process->SetWeight(weight);
    process->onExecute = std::move(handler);
    process->SetMinInterval(minInterval);
    tableTotal_ += weight;
    permanent_.push_back(std::move(process));
}

// An index out of range gives null, which AddTemporary passes on as a process without a statistics
// group.
TVDBackgroundProcessStatsGroup* tDPTBackground::Group(int index) {
    if (index < 0 || index >= StatisticsGroupCount) return nullptr;
    return groups_[index].get();
}

// Begin and end must come in pairs for the same event. There is one start time per event, so a
// second begin before the end overwrites the first. The index is not checked as in Group.
void tDPTBackground::EventBegin(BackgroundEvent index) {
    events_[index]->EventStart = controller_->CurrentTime();
}

void tDPTBackground::EventEnd(BackgroundEvent index) {
    TVDBackgroundProcessForEvents& event = *events_[index];
    event.LastRun = controller_->CurrentTime();
    // An event of 12 seconds adds only 5, so one long stall does not swamp the total. LastRun
    // still keeps the real end.
    event.TotalTime += std::min(event.LastRun - event.EventStart, EventTimeCap);
}

// The id returned is the only handle to the process: it is stored in Tag, where Temporary and
// RemoveTemporary look for it. Ids count upwards and are not given out again after a removal.
int tDPTBackground::AddTemporary(int groupIndex, uint32_t weightPercent,
                                 std::function<void()> handler) {
    const int id = ++lastTemporaryId_;
    auto process = std::make_unique<TVDBackgroundProcess>("Tempprocess" + std::to_string(id),
                                                          controller_.get());
    // A percentage of the table's weight alone: 10 gives about 193000, however many temporary
    // processes are already running.
    process->SetWeight(weightPercent * (tableTotal_ / 100));
    process->onExecute = std::move(handler);
    process->GroupStatisticsTo = Group(groupIndex);
    process->Tag = id;
    temporaries_.push_back(std::move(process));
    return id;
}

// Destroys the process at once, along with its handler and whatever that captured. An unknown id
// is ignored, so removing twice does no harm.
void tDPTBackground::RemoveTemporary(int id) {
    auto found = std::find_if(temporaries_.begin(), temporaries_.end(),
                              [id](const auto& process) { return process->Tag == id; });
    if (found != temporaries_.end()) temporaries_.erase(found);
}

// The pointer stays owned by the list and is valid only until RemoveTemporary is called for that
// id.
TVDBackgroundProcess* tDPTBackground::Temporary(int id) const {
    for (const auto& process : temporaries_)
        if (process->Tag == id) return process.get();
    return nullptr;
}

// Takes over the node and deletes it on the next ClockTick, so that code still using it in the
// current call can finish. A null node is ignored.
void tDPTBackground::DisposeLater(TData* node) {
    if (!node) return;
    if (waitingForDisposal_) {
        // A node that is the waiting one or lies below it goes with it anyway; adopting
        // the waiting node would make the tree a cycle.
        for (const TData* n = node; n; n = n->Parent)
            if (n == waitingForDisposal_) return;
        // One pointer holds them all: after A and then B, B is the waiting node with A as its
        // child, and deleting B takes A along. Handing in A again ends in the loop above, because
        // its Parent is B.
        node->AddChild(waitingForDisposal_);
    }
    waitingForDisposal_ = node;
}

// There is room for one handler only: a second call before the tick replaces the first, and a null
// one cancels it.
void tDPTBackground::CallOnNextTick(std::function<void()> handler) {
    onNextTick_ = std::move(handler);
}

void tDPTBackground::ClockTick() {
    // The time comes first, so that the window, the destructors and the handler below all see the
    // new one.
    SetNow(Clock::SystemNow());
    if (WindowClockTick) WindowClockTick();
    // Emptied before the delete, so that a node handed to DisposeLater by a destructor waits for
    // the next tick and is not attached to the tree being destroyed.
    TData* node = std::exchange(waitingForDisposal_, nullptr);
    // Taken out before the call: cleared even when it raises, and a handler may schedule
    // the next one.
    std::function<void()> handler = std::exchange(onNextTick_, nullptr);
    // Refreshing the time alone is no work that should keep a slice going.
    if (!node && !handler) ReportNoWork();
    if (node) {
        // Set before the delete, so that code reached from the destructors can tell that the node
        // is going.
        node->Destroying = true;
        delete node;
    }
    if (handler) handler();
}
