#include "TestApplication.h"
#include "core/VdBackground.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
constexpr double Ms = 1.0 / Clock::MillisecondsPerDay;

// Time moves only when the test, or a process's simulated work, moves it.
struct FakeTime {
    double now = 45000.5;
    TimeSource Source() {
        return [this] { return now; };
    }
};

// Counts every draw, also those that find the process not due.
class CountingProcess : public TVDBackgroundProcess {
public:
    using TVDBackgroundProcess::TVDBackgroundProcess;
    bool Execute() override {
        ++draws;
        return TVDBackgroundProcess::Execute();
    }
    int draws = 0;
};

class ControllerTest : public ApplicationTest {
protected:
    FakeTime fake;
    TVDBackgroundController controller{fake.Source()};
};

TEST_F(ControllerTest, PercApplicTimeOutsideTwoToNinetyEightIsRefused) {
    struct Case {
        int value;
        bool accepted;
    };
    for (const Case c : {Case{1, false}, Case{99, false}, Case{2, true}, Case{98, true}}) {
        SCOPED_TRACE(c.value);
        controller.SetPercApplicTime(50);
        const double windowStart = controller.WindowStart();
        fake.now += 5 * Ms;
        std::string error;
        try {
            controller.SetPercApplicTime(c.value);
        } catch (const std::out_of_range& e) {
            error = e.what();
        }
        if (c.accepted) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(controller.percApplicTime(), c.value);
            EXPECT_DOUBLE_EQ(controller.Fraction(), c.value / 100.0);
            EXPECT_EQ(controller.WindowStart(), fake.now);
        } else {
            EXPECT_EQ(error, "percApplicTime should be in the range 2..98");
            EXPECT_EQ(controller.percApplicTime(), 50);
            EXPECT_DOUBLE_EQ(controller.Fraction(), 0.5);
            EXPECT_EQ(controller.WindowStart(), windowStart);
        }
    }
}

TEST_F(ControllerTest, DurationStaysBelowTheTimerPeriod) {
    EXPECT_EQ(controller.percApplicTime(), 20);
    EXPECT_EQ(controller.Interval(), 18u);
    EXPECT_EQ(controller.Duration(), 15u);
    EXPECT_FALSE(controller.Paused());

    controller.SetInterval(5);
    EXPECT_EQ(controller.Interval(), 5u);
    EXPECT_EQ(controller.Duration(), 4u);

    controller.SetInterval(10);
    controller.SetDuration(20);
    EXPECT_EQ(controller.Duration(), 20u);
    EXPECT_EQ(controller.Interval(), 21u);
}

TEST_F(ControllerTest, MinIntervalMakesDrawsFailUntilItHasPassed) {
    CountingProcess process("HomeConnect", &controller);
    process.SetMinInterval(180000);
    int runs = 0;
    process.onExecute = [&] { ++runs; };
    const double created = fake.now;

    controller.RunOne(); // counted from creation: not due yet
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(process.draws, 3);

    fake.now = created + 180001 * Ms;
    controller.RunOne();
    ASSERT_EQ(runs, 1);
    const double ran = fake.now;
    EXPECT_EQ(process.LastRun, ran);

    int draws = process.draws;
    for (int second = 0; second < 180; ++second) {
        fake.now = ran + second * 1000 * Ms;
        controller.RunOne();
    }
    fake.now = ran + 180000 / Clock::MillisecondsPerDay; // exactly three minutes later
    controller.RunOne();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(process.draws, draws + 181 * 3);

    fake.now = ran + 180001 * Ms;
    controller.RunOne();
    EXPECT_EQ(runs, 2);
}

TEST_F(ControllerTest, TicksRunSlicesWithinTheBudgetOfAnHourlyWindow) {
    constexpr double Work = 0.7 * Ms; // what one run takes
    TVDBackgroundProcess process("Work", &controller);
    int runs = 0;
    process.onExecute = [&] {
        ++runs;
        fake.now += Work;
    };
    controller.SetPercApplicTime(75);
    const double start = fake.now;

    controller.TimerTick(); // nothing of the window has passed yet
    EXPECT_EQ(runs, 0);

    fake.now = start + Ms;
    controller.TimerTick(); // runs until more than Duration (15 ms) has passed
    EXPECT_EQ(runs, 22);
    EXPECT_EQ(controller.SliceStart(), start + Ms);
    EXPECT_NEAR(controller.WindowUsed(), 22 * Work, 0.01 * Ms);

    controller.TimerTick(); // 16.4 ms x 0.75 is below the 15.4 ms used
    EXPECT_EQ(runs, 22);
    fake.now = start + 21 * Ms; // 15.75 ms allowed
    controller.TimerTick();
    EXPECT_EQ(runs, 44);

    const double later = start + 1.0 / 24 + Ms;
    fake.now = later;
    controller.TimerTick(); // the window restarts and this tick still runs
    EXPECT_EQ(runs, 66);
    EXPECT_EQ(controller.WindowStart(), later);
    EXPECT_NEAR(controller.WindowUsed(), 22 * Work, 0.01 * Ms);
}

TEST_F(ControllerTest, SlicesEndEarlyOnlyWhenNoProcessHasWork) {
    constexpr double Work = 0.01 * Ms;
    controller.SetPercApplicTime(75);
    TVDBackgroundProcess rare("Rare", &controller); // drawn one time in a hundred
    rare.SetWeight(1);
    TVDBackgroundProcess common("Common", &controller);
    common.SetWeight(99);
    TVDBackgroundProcess timed("Timed", &controller); // its own clock holds no slice open
    timed.SetWeight(100);
    timed.SetMinInterval(1000);
    bool rareHasWork = false;
    int runs = 0, totalRuns = 0;
    for (TVDBackgroundProcess* p : {&rare, &common, &timed})
        p->onExecute = [&, p] {
            ++runs;
            ++totalRuns;
            fake.now += Work;
            if (p != &rare || !rareHasWork) controller.ReportNoWork();
        };
    // Draws under which no run of the first slice meets Timed, which is never due, three
    // times in a row: each of the three idle runs then calls a handler.
    Random::Seed(2);
    fake.now += 1000 * Ms;

    // Nothing to do: the slice ends after as many idle runs as there are weighted processes.
    controller.TimerTick();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(controller.BusyCount(), 0u);

    // The rarely drawn process found work: slices stay back to back until its run says
    // otherwise, although most draws find nothing.
    rareHasWork = true;
    while (!rare.Busy())
        controller.RunOne();
    runs = 0;
    controller.TimerTick();
    EXPECT_GT(runs, 1000); // ran the whole 15 ms
    EXPECT_GE(controller.WindowUsed(), 15 * Ms);

    rareHasWork = false;
    while (rare.Busy())
        controller.RunOne();
    fake.now += 1000 * Ms;
    runs = 0;
    controller.TimerTick();
    EXPECT_LE(runs, 6);
    // Runs that found nothing still count in the time statistics.
    EXPECT_NEAR(common.TotalTime + rare.TotalTime + timed.TotalTime, totalRuns * Work,
                0.1 * totalRuns * Work); // the fake clock rounds each step
}

TEST_F(ControllerTest, AtRestTicksComeLessOftenUntilWorkComesOrIsRequested) {
    controller.SetPercApplicTime(75);
    controller.SetInterval(10);
    TVDBackgroundProcess process("Work", &controller);
    bool hasWork = false;
    process.onExecute = [&] {
        fake.now += 0.01 * Ms;
        if (!hasWork) controller.ReportNoWork();
    };
    const auto restingTicks = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            fake.now += 1000 * Ms;
            controller.TimerTick();
        }
    };

    restingTicks(TVDBGC_Execute::RestAfterSlices - 1);
    EXPECT_EQ(controller.TickPeriod(), 10u);
    restingTicks(1);
    EXPECT_EQ(controller.TickPeriod(), TVDBGC_Execute::RestPeriod);
    EXPECT_EQ(controller.Interval(), 10u);

    hasWork = true; // a slice that finds work
    restingTicks(1);
    EXPECT_EQ(controller.TickPeriod(), 10u);

    hasWork = false; // a socket handler that queued work
    restingTicks(TVDBGC_Execute::RestAfterSlices);
    EXPECT_EQ(controller.TickPeriod(), TVDBGC_Execute::RestPeriod);
    controller.RequestSlice();
    EXPECT_EQ(controller.TickPeriod(), 10u);
    restingTicks(TVDBGC_Execute::RestAfterSlices - 1); // the count started again
    EXPECT_EQ(controller.TickPeriod(), 10u);

    // A tick already slower than the rest period stays as it is.
    controller.SetInterval(250);
    restingTicks(TVDBGC_Execute::RestAfterSlices);
    EXPECT_EQ(controller.TickPeriod(), 250u);
}

TEST_F(ControllerTest, ANestedSliceDoesNotTakeTheOuterRunsReport) {
    controller.SetPercApplicTime(75);
    TVDBackgroundProcess outer("Outer", &controller);
    bool nested = false;
    outer.onExecute = [&] {
        fake.now += Ms;
        if (nested) {
            controller.ReportNoWork();
            return;
        }
        // A handler that lets the message loop run: a tick starts a nested slice whose
        // runs report no work; this run itself did work.
        nested = true;
        controller.TimerTick();
        nested = false;
    };
    fake.now += 1000 * Ms;
    EXPECT_TRUE(controller.RunOne());
    EXPECT_TRUE(outer.Busy());
    controller.ReportNoWork(); // outside any run: no effect on the next
    nested = true;
    EXPECT_FALSE(controller.RunOne());
    nested = false;
    EXPECT_TRUE(controller.RunOne());
}

TEST_F(ControllerTest, PausedControllerRunsNothingAndResumeRestartsTheWindow) {
    TVDBackgroundProcess process("Work", &controller);
    int runs = 0;
    process.onExecute = [&] {
        ++runs;
        fake.now += Ms;
    };
    controller.SetPaused(true);
    fake.now += 1000 * Ms;
    controller.TimerTick();
    EXPECT_EQ(runs, 0);

    fake.now += Ms;
    controller.SetPaused(false);
    EXPECT_EQ(controller.WindowStart(), fake.now);
    EXPECT_EQ(controller.WindowUsed(), 0);
    controller.TimerTick(); // a fresh window has no budget yet
    EXPECT_EQ(runs, 0);
    fake.now += Ms;
    controller.TimerTick();
    EXPECT_GT(runs, 0);
}

TEST_F(ControllerTest, LotteryDrawsInProportionToWeight) {
    // Weight 0 first in the list, where a walk that is off by one would still pick it.
    TVDBackgroundProcess idle("Idle", &controller);
    idle.SetWeight(0);
    TVDBackgroundProcess light("Light", &controller);
    light.SetWeight(1);
    TVDBackgroundProcess heavy("Heavy", &controller);
    heavy.SetWeight(3);
    ASSERT_EQ(controller.TotalWeight(), 4u);
    int idleRuns = 0, lightRuns = 0, heavyRuns = 0;
    idle.onExecute = [&] { ++idleRuns; };
    light.onExecute = [&] { ++lightRuns; };
    heavy.onExecute = [&] { ++heavyRuns; };

    Random::Seed(20261220);
    constexpr int Draws = 40000;
    for (int i = 0; i < Draws; ++i)
        controller.RunOne();
    EXPECT_EQ(idleRuns, 0);
    EXPECT_EQ(lightRuns + heavyRuns, Draws);
    EXPECT_NEAR(double(lightRuns) / Draws, 0.25, 0.02);
}

TEST_F(ControllerTest, EachProcessOwnsExactlyItsWeightOfTheDraws) {
    // Spans of draws whose borders fall inside, at and between processes, zeros among them,
    // and a weight change that must move every border.
    const std::vector<std::vector<uint32_t>> tables = {
        {1}, {0, 1, 3}, {5, 0, 0, 7}, {255, 1, 256}, {1097000, 38000, 0, 163000, 1, 790, 40}};
    for (const std::vector<uint32_t>& weights : tables) {
        TVDBackgroundController lottery{fake.Source()};
        std::vector<std::unique_ptr<TVDBackgroundProcess>> processes;
        for (uint32_t weight : weights) {
            processes.push_back(std::make_unique<TVDBackgroundProcess>("P", &lottery));
            processes.back()->SetWeight(weight + 1);
        }
        for (std::size_t i = 0; i < weights.size(); ++i)
            processes[i]->SetWeight(weights[i]);
        std::vector<uint32_t> owned(weights.size(), 0);
        std::size_t last = 0;
        for (uint32_t r = 0; r < lottery.TotalWeight(); ++r) {
            const std::size_t index = lottery.IndexOfDraw(r);
            ASSERT_LT(index, weights.size()) << r;
            ASSERT_GE(index, last) << r; // each process owns one run of draws
            last = index;
            ++owned[index];
        }
        EXPECT_EQ(owned, weights);
        EXPECT_EQ(lottery.IndexOfDraw(lottery.TotalWeight()), weights.size());
    }
}

TEST_F(ControllerTest, ExceptionsOfAProcessAreDiscarded) {
    CountingProcess failing("Failing", &controller);
    failing.onExecute = [&] {
        fake.now += 2 * Ms;
        throw std::runtime_error("broken");
    };
    const double before = fake.now;
    EXPECT_NO_THROW(controller.RunOne());
    EXPECT_EQ(failing.draws, 1); // a raising run ends the attempts
    EXPECT_EQ(failing.LastRun, before);
    EXPECT_NEAR(failing.TotalTime, 2 * Ms, 0.01 * Ms);

    failing.onExecute = [] { throw 42; };
    EXPECT_NO_THROW(controller.RunOne());
    EXPECT_EQ(failing.draws, 2); // still in the list, drawn again
}

TEST_F(ControllerTest, ProcessListFollowsControllerWeightAndLifetime) {
    TVDBackgroundController other(fake.Source());
    TVDBackgroundProcess a("A", &controller);
    TVDBackgroundProcess b("B", &controller);
    b.SetWeight(500);
    EXPECT_EQ(controller.TotalWeight(), 1500u);

    a.SetController(&other);
    EXPECT_EQ(controller.Processes(), std::vector<TVDBackgroundProcess*>{&b});
    EXPECT_EQ(controller.TotalWeight(), 500u);
    EXPECT_EQ(other.Processes(), std::vector<TVDBackgroundProcess*>{&a});
    EXPECT_EQ(other.TotalWeight(), 1000u);

    {
        TVDBackgroundController shortLived(fake.Source());
        b.SetController(&shortLived);
    }
    EXPECT_EQ(b.Controller(), nullptr);
    b.SetWeight(7); // no controller left to notify
    EXPECT_TRUE(controller.Processes().empty());

    TVDBackgroundProcessStatsGroup group("SG", &controller);
    EXPECT_EQ(group.Weight(), 0u);
    {
        TVDBackgroundProcess member("Member", &controller);
        member.GroupStatisticsTo = &group;
        member.onExecute = [&] { fake.now += 2 * Ms; };
        fake.now += Ms;
        ASSERT_TRUE(member.Execute());
    }
    EXPECT_NEAR(group.TotalTime, 2 * Ms, 0.01 * Ms);
    EXPECT_EQ(group.LastRun, fake.now - 2 * Ms);
    EXPECT_EQ(controller.Processes(), std::vector<TVDBackgroundProcess*>{&group});

    TVDBackgroundProcessForEvents events("EV", &controller);
    events.SetWeight(10);
    events.SetMinInterval(10);
    EXPECT_EQ(events.Weight(), 0u);
    EXPECT_EQ(events.MinInterval(), 0u);
    EXPECT_EQ(controller.TotalWeight(), 0u);
}

TEST(ControllerTimer, TheTimerRunsSlicesFromTheEventLoop) {
    EnsureApplication();
    TVDBackgroundController controller;
    controller.SetPercApplicTime(75);
    controller.SetInterval(10);
    controller.SetDuration(9);
    TVDBackgroundProcess process("Work", &controller);
    int64_t runs = 0;
    process.onExecute = [&] { ++runs; };

    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(runs, 0);
    EXPECT_GT(controller.WindowUsed(), 9 * Ms); // at least one whole slice
}
} // namespace
