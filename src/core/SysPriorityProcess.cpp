/*
 * Runs one-off actions through temporary background processes and keeps them in a list that owns
 * them. An action joins the list in its constructor and leaves it in its destructor, so CleanUp
 * and FinishAll remove one by deleting it.
 */
#include "core/SysPriorityProcess.h"

#include "core/DPT_Background.h"

#include <algorithm>

TPriorityProcess::TPriorityProcess(int groupIndex, uint32_t weightPercent) {
    PriorityProcesses().actions_.push_back(this);
    if (Background) id_ = Background->AddTemporary(groupIndex, weightPercent, [this] { Step(); });
}

TPriorityProcess::~TPriorityProcess() {
    // The process calls Step on this object, so it must go before the object does.
    if (Background && id_ != 0) Background->RemoveTemporary(id_);
    std::erase(PriorityProcesses().actions_, this);
}

void TPriorityProcess::Step() {
    if (Finished)
        ReportNoWork();
    else
        Run();
}

TPriorityProcessList::~TPriorityProcessList() {
    // The action's destructor takes it out of actions_, which is what ends the loop.
    while (!actions_.empty())
        delete actions_.back();
}

// Last entry to first. Freeing an action or running it may change the list, so the
// position is brought back into range before every visit.
template <typename Visit> void TPriorityProcessList::WalkBackwards(Visit visit) {
    for (size_t i = actions_.size(); i > 0;) {
        // If the last visit left i at 5 but shrank the list to 3 entries, index 2 comes next.
        i = std::min(i, actions_.size());
        if (i == 0) break;
        --i;
        visit(actions_[i]);
    }
}

bool TPriorityProcessList::CleanUp() {
    bool freed = false;
    WalkBackwards([&freed](TPriorityProcess* action) {
        if (!action->Finished) return;
        delete action;
        freed = true;
    });
    return freed;
}

void TPriorityProcessList::FinishAll(uint64_t maxRunsPerAction) {
    // With a limit of 2, a kept action that does not finish runs in two passes and is deleted in
    // the third.
    while (!actions_.empty()) {
        WalkBackwards([maxRunsPerAction](TPriorityProcess* action) {
            if (action->Finished || action->DiscardAtExit ||
                action->runsAtExit_ >= maxRunsPerAction) {
                delete action;
            } else {
                ++action->runsAtExit_;
                action->Run();
            }
        });
    }
}

TPriorityProcessList& PriorityProcesses() {
    static TPriorityProcessList list;
    return list;
}
