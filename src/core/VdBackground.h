#pragma once
// The cooperative scheduler. There are no worker threads: a timer in the main thread runs
// short slices of background work within a share of the wall-clock time, and a weighted
// lottery picks the process that runs next. Times are date-times (days).
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TVDBackgroundController;
class TVDBackgroundProcess;

// The scheduler's default time: the system time when first asked, then advanced by a
// steady clock, so that setting the system clock or a daylight-saving change can neither
// stall the budget nor make a minimum interval last for an hour.
double BackgroundClock();

using TimeSource = std::function<double()>;

// Time slicing: starts a slice on every timer tick while the budget allows.
class TVDBGC_Execute {
public:
    explicit TVDBGC_Execute(TimeSource timeSource = BackgroundClock);
    virtual ~TVDBGC_Execute() = default;
    TVDBGC_Execute(const TVDBGC_Execute&) = delete;
    TVDBGC_Execute& operator=(const TVDBGC_Execute&) = delete;

    int percApplicTime() const { return percApplicTime_; }
    // Refuses values outside 2..98 with std::out_of_range; a valid value restarts the
    // accounting window.
    void SetPercApplicTime(int value);
    bool Paused() const { return paused_; }
    void SetPaused(bool value);
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);
    // The timer's period now: Interval, or RestPeriod while the node is at rest.
    uint32_t TickPeriod() const { return uint32_t(timer_.interval()); }
    // After this many slices in a row that found no work, ticks come every RestPeriod
    // milliseconds (at least Interval) until a slice finds work or one is requested:
    // an idle node then wakes a tenth as often. Socket handlers ask for slices, so only
    // work that waits for time alone waits up to this longer period.
    static constexpr uint32_t RestAfterSlices = 10;
    static constexpr uint32_t RestPeriod = 100;
    uint32_t Duration() const { return duration_; }
    void SetDuration(uint32_t value);

    double Fraction() const { return fraction_; }
    double WindowStart() const { return windowStart_; }
    double WindowUsed() const { return windowUsed_; }
    double SliceStart() const { return sliceStart_; }

    double CurrentTime() const { return backgroundClock_ ? BackgroundClock() : timeSource_(); }
    // When a run starts: inside a slice the clock as read when the run before ended (only
    // the lottery lies between), elsewhere read afresh. Saves a clock read per run.
    double RunStartTime() const { return sliceDepth_ > 0 ? lastRead_ : CurrentTime(); }
    // Reads the clock; the slice goes on from this reading.
    double ReadClock() {
        ++clockReads_;
        return lastRead_ = CurrentTime();
    }

    // What the timer calls; public so that tests can tick without an event loop. A slice
    // that sees socket events waiting yields to them and goes on right after.
    void TimerTick();
    // Work arrived from outside the slices (a socket handler queued some): a slice starts
    // as soon as the event loop is free, within the budget, instead of at the next tick.
    void RequestSlice();

    // The running process found nothing to do; read by the controller when its handler
    // returns. A process that does not call it did work. Outside a run it means nothing.
    void ReportNoWork() {
        if (runDepth_ > 0) noWorkReported_ = true;
    }

    // False when nothing ran or what ran reported no work.
    virtual bool RunOne() = 0;

protected:
    // A slice ends early once this many runs in a row found nothing to do and no process
    // is left that found work on its last run.
    virtual bool AtRest(uint32_t idleRuns) const = 0;
    bool noWorkReported_ = false;
    int runDepth_ = 0; // handlers running, nested ones included

private:
    void RestartWindow();
    void Wake();
    // True when the sends are held for the input that waits.
    bool SendGathered(bool mayHold);

    TimeSource timeSource_;
    // The default source, called directly: the clock is read once per run.
    bool backgroundClock_ = false;
    QTimer timer_;
    QTimer wake_; // single shot, 0 ms: the slice that RequestSlice asks for
    uint32_t interval_ = 18;
    uint32_t restSlices_ = 0; // slices in a row that found no work
    int percApplicTime_ = 20;
    bool paused_ = false;
    uint32_t duration_ = 15;
    double fraction_ = 0.2;
    double windowStart_ = 0;
    double windowUsed_ = 0;
    double sliceStart_ = 0;
    double lastRead_ = 0;
    uint64_t clockReads_ = 0;
    int sliceDepth_ = 0; // slices running, nested ones included
    // Gathered sends wait for input that arrived meanwhile, since this steady millisecond.
    bool holding_ = false;
    int64_t holdingSince_ = 0;
};

// The processes in registration order, which is the lottery's walking order.
class TVDBGC_ProcessList : public TVDBGC_Execute {
public:
    using TVDBGC_Execute::TVDBGC_Execute;
    // Detaches the processes; they live on without a controller.
    ~TVDBGC_ProcessList() override;

    uint32_t TotalWeight() const { return totalWeight_; }
    const std::vector<TVDBackgroundProcess*>& Processes() const { return processes_; }
    // For each process, the sum of the weights up to and including its own.
    const std::vector<uint64_t>& RunningWeights() const { return runningWeights_; }
    // Processes of weight above 0, and those among them that found work on their last run.
    uint32_t WeightedCount() const { return weightedCount_; }
    uint32_t BusyCount() const { return busyCount_; }
    // The index of the first process whose running weight sum exceeds draw r: the process
    // that owns the draw. The count of processes when r is not below TotalWeight.
    std::size_t IndexOfDraw(uint32_t r) const;

protected:
    bool AtRest(uint32_t idleRuns) const override;

private:
    friend class TVDBackgroundProcess;
    void Attach(TVDBackgroundProcess* process);
    void Detach(TVDBackgroundProcess* process);
    void RecomputeTotalWeight();

    std::vector<TVDBackgroundProcess*> processes_;
    std::vector<uint64_t> runningWeights_;
    // For each span of 2^spanShift_ draws, the first process whose running sum exceeds the
    // span's start: the owner of a draw lies there or a step or two further. A search
    // through the sums instead costs a mispredicted branch or a chain of loads per draw.
    std::vector<uint32_t> spanFirst_;
    int spanShift_ = 0;
    uint32_t totalWeight_ = 0;
    uint32_t weightedCount_ = 0;
    uint32_t busyCount_ = 0;
};

class TVDBackgroundController : public TVDBGC_ProcessList {
public:
    using TVDBGC_ProcessList::TVDBGC_ProcessList;

    // Up to three draws until a process runs; exceptions of a process are discarded.
    bool RunOne() override;

private:
    TVDBackgroundProcess* Choose(uint32_t r) const;
};

class TVDBackgroundProcess {
public:
    explicit TVDBackgroundProcess(std::string name, TVDBackgroundController* controller = nullptr);
    // Detaches from the controller and hands the time statistics to the group.
    virtual ~TVDBackgroundProcess();
    TVDBackgroundProcess(const TVDBackgroundProcess&) = delete;
    TVDBackgroundProcess& operator=(const TVDBackgroundProcess&) = delete;

    const std::string& Name() const { return name_; }
    TVDBackgroundController* Controller() const { return controller_; }
    // Moves the process from the old controller's list to the end of the new one's.
    void SetController(TVDBackgroundController* controller);
    uint32_t Weight() const { return weight_; }
    uint32_t MinInterval() const { return minInterval_; }
    // Found work on its last run. Only a process without a minimum interval holds slices
    // open with it: one with an interval could not run again at once anyway.
    bool Busy() const { return busy_; }

    virtual void SetMinInterval(uint32_t milliseconds);
    virtual void SetWeight(uint32_t value);
    // False when the process is not due or has no handler; true after a run.
    virtual bool Execute();

    std::function<void()> onExecute;
    // Must outlive this process; it receives the statistics when this one goes.
    TVDBackgroundProcess* GroupStatisticsTo = nullptr;
    int Tag = 0;
    double LastRun;
    double TotalTime = 0; // days spent in the handler

protected:
    TVDBackgroundProcess(std::string name, TVDBackgroundController* controller, uint32_t weight);
    double CurrentTime() const;

private:
    friend class TVDBGC_ProcessList;
    friend class TVDBackgroundController;
    void SetBusy(bool value);

    std::string name_;
    TVDBackgroundController* controller_ = nullptr;
    uint32_t weight_;
    uint32_t minInterval_ = 0;
    bool busy_ = false;
};

// Measures time spent in socket event handlers; never runs (its weight stays 0).
class TVDBackgroundProcessForEvents : public TVDBackgroundProcess {
public:
    explicit TVDBackgroundProcessForEvents(std::string name,
                                           TVDBackgroundController* controller = nullptr);

    void SetMinInterval(uint32_t) override {}
    void SetWeight(uint32_t) override {}
    bool Execute() override { return true; }

    double EventStart = 0;
};

// Collects the statistics of its members through their GroupStatisticsTo; never runs.
class TVDBackgroundProcessStatsGroup : public TVDBackgroundProcess {
public:
    explicit TVDBackgroundProcessStatsGroup(std::string name,
                                            TVDBackgroundController* controller = nullptr);

    bool Execute() override { return true; }
};
