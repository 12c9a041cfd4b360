#pragma once
// Priority actions: one-off jobs (a recent-file scan, a download assembly) that run step by
// step through a temporary background process until they set Finished. The clean-up
// process frees finished actions; at exit FinishAll drives or drops what is left.
#include <cstdint>
#include <vector>

class TPriorityProcess {
public:
    // Create with new: the priority action list owns the action and frees it. Joins the
    // list and gets a temporary process of the statistics group with the given share.
    TPriorityProcess(int groupIndex, uint32_t weightPercent);
    // Removes the temporary process and leaves the list.
    virtual ~TPriorityProcess();
    TPriorityProcess(const TPriorityProcess&) = delete;
    TPriorityProcess& operator=(const TPriorityProcess&) = delete;

    // The id of the temporary process; 0 when no process table existed.
    int Id() const { return id_; }

    bool Finished = false;
    bool DiscardAtExit = true;

    // One step of the action.
    virtual void Run() = 0;
    // What the temporary process calls.
    void Step();

private:
    friend class TPriorityProcessList;
    int id_ = 0;
    uint64_t runsAtExit_ = 0;
};

class TPriorityProcessList {
public:
    static constexpr uint64_t DefaultMaxRunsAtExit = 10'000'000;

    TPriorityProcessList() = default;
    ~TPriorityProcessList();
    TPriorityProcessList(const TPriorityProcessList&) = delete;
    TPriorityProcessList& operator=(const TPriorityProcessList&) = delete;

    // Frees the finished actions, last first; false when there was none.
    bool CleanUp();
    // At exit: frees finished actions and those that may be discarded, and runs the others
    // until they finish. One that is still unfinished after maxRunsPerAction runs is
    // dropped, so that a faulty action cannot keep the program from ending.
    void FinishAll(uint64_t maxRunsPerAction = DefaultMaxRunsAtExit);

    const std::vector<TPriorityProcess*>& Actions() const { return actions_; }

private:
    friend class TPriorityProcess;
    template <typename Visit> void WalkBackwards(Visit visit);

    std::vector<TPriorityProcess*> actions_;
};

// The one list of the program, from start to exit.
TPriorityProcessList& PriorityProcesses();
