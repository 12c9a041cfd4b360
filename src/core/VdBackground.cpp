#include "core/VdBackground.h"

#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/SocketEvents.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace {
constexpr double OneHour = 1.0 / 24.0;
// How long a slice runs at most without looking for socket events.
constexpr double SocketCheckInterval = 1.0 / Clock::MillisecondsPerDay;
constexpr uint32_t DefaultWeight = 1000;

int TimerPeriod(uint32_t milliseconds) {
    return int(std::min<uint32_t>(milliseconds, INT_MAX));
}
} // namespace

double BackgroundClock() {
    // A product, not a quotient: read once per run, and a division takes several times as long.
    constexpr double DaysPerMillisecond = 1.0 / Clock::MillisecondsPerDay;
    static const double start =
        Clock::SystemNow() - double(Clock::SteadyMilliseconds()) * DaysPerMillisecond;
    return start + double(Clock::SteadyMilliseconds()) * DaysPerMillisecond;
}

TVDBGC_Execute::TVDBGC_Execute(TimeSource timeSource) : timeSource_(std::move(timeSource)) {
    const auto* source = timeSource_.target<double (*)()>();
    backgroundClock_ = source && *source == &BackgroundClock;
    QObject::connect(&timer_, &QTimer::timeout, [this] { TimerTick(); });
    timer_.start(TimerPeriod(interval_));
    wake_.setSingleShot(true);
    wake_.setInterval(0);
    QObject::connect(&wake_, &QTimer::timeout, [this] { TimerTick(); });
    RestartWindow();
}

void TVDBGC_Execute::SetPercApplicTime(int value) {
    if (value < 2 || value > 98)
        throw std::out_of_range("percApplicTime should be in the range 2..98");
    percApplicTime_ = value;
    fraction_ = value / 100.0;
    RestartWindow();
}

void TVDBGC_Execute::SetPaused(bool value) {
    if (value == paused_) return;
    paused_ = value;
    RestartWindow();
}

void TVDBGC_Execute::SetInterval(uint32_t value) {
    interval_ = uint32_t(TimerPeriod(value));
    if (duration_ >= interval_) duration_ = interval_ > 0 ? interval_ - 1 : 0;
    restSlices_ = 0;
    timer_.setInterval(int(interval_));
}

void TVDBGC_Execute::SetDuration(uint32_t value) {
    duration_ = value;
    if (duration_ >= interval_) SetInterval(duration_ + 1);
}

void TVDBGC_Execute::Wake() {
    // Only a rest lengthened the period; socket handlers wake once per descriptor.
    if (restSlices_ >= RestAfterSlices) timer_.setInterval(int(interval_));
    restSlices_ = 0;
}

void TVDBGC_Execute::RestartWindow() {
    windowStart_ = CurrentTime();
    windowUsed_ = 0;
}

void TVDBGC_Execute::TimerTick() {
    if (paused_) {
        SendGathered(false);
        return;
    }
    const double now = ReadClock();
    const bool withinBudget = (now - windowStart_) * fraction_ > windowUsed_;
    if (now - windowStart_ > OneHour) RestartWindow();
    if (!withinBudget) {
        SendGathered(false);
        return;
    }

    // A handler may let the message loop run and so start a nested slice: keep this
    // slice's start locally.
    const double start = now;
    sliceStart_ = start;
    double elapsed;
    double checked = 0;
    uint32_t idleRuns = 0;
    bool yielded = false;
    bool worked = false;
    ++sliceDepth_;
    do {
        const uint64_t reads = clockReads_;
        if (RunOne()) {
            idleRuns = 0;
            worked = true;
        } else {
            ++idleRuns;
        }
        // A run that called a handler has read the clock as it ended.
        elapsed = (clockReads_ != reads ? lastRead_ : ReadClock()) - start;
        if (elapsed - checked >= SocketCheckInterval) {
            checked = elapsed;
            yielded = SocketEventsPending();
        }
    } while (elapsed * Clock::MillisecondsPerDay <= duration_ && !AtRest(idleRuns) && !yielded);
    --sliceDepth_;
    windowUsed_ += elapsed;
    const bool held = SendGathered(worked);
    if (worked || yielded)
        Wake();
    else if (restSlices_ < RestAfterSlices && ++restSlices_ == RestAfterSlices)
        timer_.setInterval(int(std::max(RestPeriod, interval_)));
    if (yielded || held) RequestSlice();
}

// What the slices sent leaves before the event loop waits again. While more input waits
// after a slice that found work, that input is read and handled first, for a millisecond
// at most, so that its answers go out in the same system calls: each send to a peer costs
// far more than the bytes it carries. Timed by the steady clock, whatever the time source.
bool TVDBGC_Execute::SendGathered(bool mayHold) {
    if (!TcpSocket::AnyGathered()) {
        holding_ = false;
        return false;
    }
    if (mayHold && (!holding_ || Clock::SteadyMilliseconds() == holdingSince_) &&
        SocketInputPending()) {
        if (!holding_) holdingSince_ = Clock::SteadyMilliseconds();
        holding_ = true;
        TcpSocket::HoldGathered();
        return true;
    }
    holding_ = false;
    TcpSocket::SendAllGathered();
    return false;
}

void TVDBGC_Execute::RequestSlice() {
    if (paused_) return;
    Wake();
    if (!wake_.isActive()) wake_.start();
}

TVDBGC_ProcessList::~TVDBGC_ProcessList() {
    for (TVDBackgroundProcess* process : processes_)
        process->controller_ = nullptr;
}

void TVDBGC_ProcessList::Attach(TVDBackgroundProcess* process) {
    processes_.push_back(process);
    if (process->busy_) ++busyCount_;
    RecomputeTotalWeight();
}

void TVDBGC_ProcessList::Detach(TVDBackgroundProcess* process) {
    std::erase(processes_, process);
    if (process->busy_) --busyCount_;
    RecomputeTotalWeight();
}

void TVDBGC_ProcessList::RecomputeTotalWeight() {
    totalWeight_ = 0;
    weightedCount_ = 0;
    runningWeights_.clear();
    uint64_t sum = 0;
    for (const TVDBackgroundProcess* process : processes_) {
        totalWeight_ += process->Weight();
        if (process->Weight() > 0) ++weightedCount_;
        sum += process->Weight();
        runningWeights_.push_back(sum);
    }
    constexpr uint64_t MaxSpans = 256;
    spanShift_ = 0;
    while ((uint64_t(totalWeight_) >> spanShift_) >= MaxSpans)
        ++spanShift_;
    spanFirst_.assign(std::size_t(uint64_t(totalWeight_) >> spanShift_) + 1, 0);
    std::size_t first = 0;
    for (std::size_t span = 0; span < spanFirst_.size(); ++span) {
        const uint64_t start = uint64_t(span) << spanShift_;
        while (first < runningWeights_.size() && runningWeights_[first] <= start)
            ++first;
        spanFirst_[span] = uint32_t(first);
    }
}

std::size_t TVDBGC_ProcessList::IndexOfDraw(uint32_t r) const {
    if (r >= totalWeight_) return processes_.size();
    std::size_t index = spanFirst_[r >> spanShift_];
    while (runningWeights_[index] <= r)
        ++index;
    return index;
}

// Enough idle draws in a row that every process had its chance, and nobody has work left.
bool TVDBGC_ProcessList::AtRest(uint32_t idleRuns) const {
    return busyCount_ == 0 && idleRuns >= std::max<uint32_t>(weightedCount_, 1);
}

// The first process whose running weight sum exceeds r; each process thus owns exactly
// Weight of the TotalWeight draws, and a process of weight 0 owns none.
TVDBackgroundProcess* TVDBackgroundController::Choose(uint32_t r) const {
    const std::size_t index = IndexOfDraw(r);
    return index == Processes().size() ? nullptr : Processes()[index];
}

bool TVDBackgroundController::RunOne() {
    bool ran = true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TVDBackgroundProcess* chosen = Choose(Random::Below(TotalWeight()));
        if (!chosen) return false;
        // Kept aside for a nested slice that a handler's message loop may start.
        const bool outer = std::exchange(noWorkReported_, false);
        bool failed = false;
        ++runDepth_;
        try {
            ran = chosen->Execute();
        } catch (...) {
            // A failing process must not stop the scheduler; it is drawn again later.
            failed = true;
        }
        --runDepth_;
        const bool idle = std::exchange(noWorkReported_, outer);
        // A process that raised holds no slice open; the attempts end as before.
        const bool worked = ran && !idle && !failed;
        chosen->SetBusy(worked && chosen->MinInterval() == 0);
        if (ran) return worked;
    }
    return false;
}

TVDBackgroundProcess::TVDBackgroundProcess(std::string name, TVDBackgroundController* controller)
    : TVDBackgroundProcess(std::move(name), controller, DefaultWeight) {}

TVDBackgroundProcess::TVDBackgroundProcess(std::string name, TVDBackgroundController* controller,
                                           uint32_t weight)
    : name_(std::move(name)), weight_(weight) {
    SetController(controller);
    LastRun = CurrentTime();
}

TVDBackgroundProcess::~TVDBackgroundProcess() {
    SetController(nullptr);
    if (GroupStatisticsTo) {
        GroupStatisticsTo->TotalTime += TotalTime;
        GroupStatisticsTo->LastRun = LastRun;
    }
}

void TVDBackgroundProcess::SetController(TVDBackgroundController* controller) {
    if (controller == controller_) return;
    if (controller_) controller_->Detach(this);
    controller_ = controller;
    if (controller_) controller_->Attach(this);
}

void TVDBackgroundProcess::SetMinInterval(uint32_t milliseconds) {
    minInterval_ = milliseconds;
    if (milliseconds != 0) SetBusy(false);
}

void TVDBackgroundProcess::SetBusy(bool value) {
    if (value == busy_) return;
    busy_ = value;
    if (controller_) controller_->busyCount_ += value ? 1 : uint32_t(-1);
}

void TVDBackgroundProcess::SetWeight(uint32_t value) {
    weight_ = value;
    if (controller_) controller_->RecomputeTotalWeight();
}

double TVDBackgroundProcess::CurrentTime() const {
    return controller_ ? controller_->CurrentTime() : BackgroundClock();
}

bool TVDBackgroundProcess::Execute() {
    const double now = controller_ ? controller_->RunStartTime() : BackgroundClock();
    if (minInterval_ != 0 && LastRun + minInterval_ / Clock::MillisecondsPerDay >= now)
        return false;
    if (!onExecute) return false;
    // Accounted also when the handler raises.
    struct Accounting {
        TVDBackgroundProcess& process;
        double start;
        ~Accounting() {
            process.LastRun = start;
            TVDBackgroundController* controller = process.controller_;
            process.TotalTime += (controller ? controller->ReadClock() : BackgroundClock()) - start;
        }
    } accounting{*this, now};
    onExecute();
    return true;
}

TVDBackgroundProcessForEvents::TVDBackgroundProcessForEvents(std::string name,
                                                             TVDBackgroundController* controller)
    : TVDBackgroundProcess(std::move(name), controller, 0) {}

TVDBackgroundProcessStatsGroup::TVDBackgroundProcessStatsGroup(std::string name,
                                                               TVDBackgroundController* controller)
    : TVDBackgroundProcess(std::move(name), controller, 0) {}
