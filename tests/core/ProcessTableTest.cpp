/*
 * Drives the program's table of background work by hand and checks which processes it holds, when
 * they are due, how their time is booked and what a clock tick does. The fixture gives
 * tDPTBackground a clock that reads a plain variable and three handlers that count their calls, so
 * a test moves time by adding to now, then calls Execute, EventBegin and EventEnd, or ClockTick
 * itself, with no timer to wait for. The program time set by a tick is separate: it is compared
 * with the system clock. Background points at the live table and is null without one.
 */
#include "TestApplication.h"
#include "core/DPT_Background.h"
#include "core/Data.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Times are doubles counting days, so n milliseconds are added to a time as n * Ms.
constexpr double Ms = 1.0 / Clock::MillisecondsPerDay;

class ProcessTableTest : public ApplicationTest {
protected:
    // Takes the first match in the controller's order and gives null when the name is absent;
    // tests that dereference the result at once rely on the name being in the table.
    TVDBackgroundProcess* Find(const std::string& name) {
        for (TVDBackgroundProcess* process : table.Controller().Processes())
            if (process->Name() == name) return process;
        return nullptr;
    }

    double now = 45000.5;
    int keepStatistics = 0, autoSave = 0, networkStatus = 0;
    ProcessHandlers Handlers() {
        ProcessHandlers h;
        h.KeepStatistics = [this] { ++keepStatistics; };
        h.AutoSave = [this] { ++autoSave; };
        h.CalcNetworkStatus = [this] { ++networkStatus; };
        return h;
    }
    // Declared after the clock and the counters: members are built in this order and destroyed in
    // reverse, so the variables that the table's callbacks touch exist before it and outlive it.
    tDPTBackground table{Handlers(), [this] { return now; }};
};

// Counts its own destruction.
class Node : public TData {
public:
    explicit Node(int& destroyed) : destroyed_(destroyed) {}
    ~Node() override { ++destroyed_; }

private:
    // A reference, so that the count can be read after the node is gone; the int has to outlive
    // the node.
    int& destroyed_;
};

// The program's periodic work as the design declares it: name, lottery weight, minimum
// interval in milliseconds, in the lottery's walking order.
struct DeclaredProcess {
    const char* name;
    uint32_t weight;
    uint32_t minInterval;
};
constexpr DeclaredProcess DeclaredTable[] = {
    {"GnuMessages", 1097000, 0},
    {"Connections", 38000, 30},
    {"QueryRespond", 163000, 0},
    {"Search", 30000, 0},
    {"SearchStatus", 40000, 0},
    {"Downloads", 175000, 30},
    {"DownloadSearch", 9500, 0},
    {"CancelDownloads", 4600, 0},
    {"ClearIdleDownloads", 13000, 0},
    {"VerifyBlocks", 26000, 30},
    {"DefragCache", 790, 0},
    {"UploadsSendData", 89000, 0},
    {"ClearIdleUploads", 9500, 0},
    {"SharedFileCheck", 3500, 0},
    {"ShareCheck", 3500, 0},
    {"HashFiles", 5000, 0},
    {"VORPKeepUp", 1500, 30},
    {"VORPClearIdle", 1000, 0},
    {"VORPNodeScan", 1000, 0},
    {"VORPRecentFileScan", 4500, 0},
    {"VORPSharedFileScan", 1000, 0},
    {"VORPPublishStatus", 400, 0},
    {"VORPProcessMsg", 150000, 0},
    {"ValidateResponse", 10000, 0},
    {"KeepStatistics", 10000, 0},
    {"CleanUpPriorityProc", 5000, 0},
    {"HomeConnect", 10000, 180000},
    {"AutoSave", 10, 900000},
    {"Gnu_NodeStatistics", 10, 900000},
    {"CalcNetworkStatus", 40, 180000},
    {"StatusBar", 15000, 0},
    {"Systemtime", 15000, 0},
};

TEST_F(ProcessTableTest, HoldsTheDeclaredProcessesInOrderThenTheUnweightedOnes) {
    TVDBackgroundController& controller = table.Controller();
    EXPECT_EQ(controller.percApplicTime(), 75);
    EXPECT_EQ(controller.Interval(), 10u);
    EXPECT_EQ(controller.Duration(), 9u);
    EXPECT_EQ(Background, &table);

    const std::vector<TVDBackgroundProcess*>& processes = controller.Processes();
    const size_t declared = std::size(DeclaredTable);
    // Ends the test when the list is too short, since the loop below would index past its end.
    ASSERT_GE(processes.size(), declared);
    for (size_t i = 0; i < declared; ++i) {
        const DeclaredProcess& want = DeclaredTable[i];
        EXPECT_EQ(processes[i]->Name(), want.name) << "place " << i + 1;
        EXPECT_EQ(processes[i]->Weight(), want.weight) << want.name;
        EXPECT_EQ(processes[i]->MinInterval(), want.minInterval) << want.name;
    }
    // The 32 declared weights add up to this, so the processes after them add nothing to the
    // total. A weight changed in DeclaredTable needs this sum changed too.
    EXPECT_EQ(table.TableTotal(), 1931850u);
    EXPECT_EQ(controller.TotalWeight(), table.TableTotal());

    // Comparing the whole remainder as one list catches a missing, an added and a moved process
    // alike.
    std::vector<std::string> rest;
    for (size_t i = declared; i < processes.size(); ++i)
        rest.push_back(processes[i]->Name());
    const std::vector<std::string> unweighted = {"EV_RefreshFrame",
                                                 "EV_DownloadData",
                                                 "EV_GnutellaData",
                                                 "EV_VORPData",
                                                 "EV_Server",
                                                 "EV_SocketEvents",
                                                 "SG_SortNodes",
                                                 "SG_SortData",
                                                 "SG_CompleteDownload",
                                                 "SG_TryConnectInspectNode",
                                                 "SG_SearchScanRecentFiles",
                                                 "SG_TryConnectApprovedNode",
                                                 "SG_RefreshCurrentNodeLst"};
    EXPECT_EQ(rest, unweighted);
    EXPECT_EQ(table.Group(SG_CompleteDownload)->Name(), "SG_CompleteDownload");
    EXPECT_EQ(table.EventProcess(EV_Server).Name(), "EV_Server");
}

TEST_F(ProcessTableTest, HandlersOfTheOwnersRunWhenDue) {
    ASSERT_TRUE(Find("KeepStatistics")->Execute());
    EXPECT_EQ(keepStatistics, 1);

    TVDBackgroundProcess& save = *Find("AutoSave");
    EXPECT_FALSE(save.Execute()); // fifteen minutes count from creation
    // One millisecond more than the interval of 900000, so that rounding of the day fraction
    // cannot leave it just short.
    now += 900001 * Ms;
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(autoSave, 1);
    // The interval now counts from the last run: 899999 ms is one short of it, and the refused
    // call must not reach the handler.
    now += 899999 * Ms;
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(autoSave, 1);

    TVDBackgroundProcess& status = *Find("CalcNetworkStatus");
    EXPECT_EQ(status.MinInterval(), 180000u);
    // The two steps above moved the clock by 1800000 ms since creation, ten times this interval,
    // so the first run is due.
    ASSERT_TRUE(status.Execute());
    EXPECT_EQ(networkStatus, 1);
}

TEST_F(ProcessTableTest, TemporaryProcessesTakeTheirShareOfTheTable) {
    int scans = 0;
    // The handler moves the clock itself, which makes its run last 3 ms by the table's own
    // reckoning.
    const int first = table.AddTemporary(SG_SearchScanRecentFiles, 10, [&] {
        ++scans;
        now += 3 * Ms;
    });
    const int second = table.AddTemporary(SG_CompleteDownload, 15, [] {});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    TVDBackgroundProcess* scan = table.Temporary(first);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->Name(), "Tempprocess1");
    // The division comes first and drops the remainder: 1931850 / 100 is 19318, so 10 percent
    // weighs 193180 and not 193185. The 15 percent below weighs 289770.
    EXPECT_EQ(scan->Weight(), 10 * (table.TableTotal() / 100));
    EXPECT_EQ(table.Temporary(second)->Weight(), 15 * (table.TableTotal() / 100));
    EXPECT_EQ(table.Controller().Processes().back(), table.Temporary(second));

    ASSERT_TRUE(scan->Execute());
    EXPECT_EQ(scans, 1);
    table.RemoveTemporary(first);
    // A number that was never given out is ignored.
    table.RemoveTemporary(99);
    EXPECT_EQ(table.Temporary(first), nullptr);
    EXPECT_EQ(Find("Tempprocess1"), nullptr);
    EXPECT_NE(Find("Tempprocess2"), nullptr);
    // The group keeps the time of its temporary process after that process is removed. The
    // tolerance is needed because a double near 45000 days resolves only about 0.0006 ms.
    EXPECT_NEAR(table.Group(SG_SearchScanRecentFiles)->TotalTime, 3 * Ms, 0.01 * Ms);
}

TEST_F(ProcessTableTest, EventTimeIsCappedAtFiveSecondsPerEvent) {
    TVDBackgroundProcessForEvents& server = table.EventProcess(EV_Server);
    table.EventBegin(EV_Server);
    now += 2000 * Ms;
    table.EventEnd(EV_Server);
    // LastRun holds the end of the event, not its beginning.
    EXPECT_EQ(server.LastRun, now);
    EXPECT_NEAR(server.TotalTime, 2000 * Ms, 0.01 * Ms);

    table.EventBegin(EV_Server);
    // Of these 60000 ms only 5000 are booked; with the 2000 of the first event the total is 7000.
    now += 60000 * Ms;
    table.EventEnd(EV_Server);
    EXPECT_NEAR(server.TotalTime, 7000 * Ms, 0.01 * Ms);
}

TEST_F(ProcessTableTest, PauseAndResumeTheController) {
    table.Pause();
    EXPECT_TRUE(table.Controller().Paused());
    table.Resume();
    EXPECT_FALSE(table.Controller().Paused());
}

TEST_F(ProcessTableTest, NodesHandedOverBeforeATickAreDestroyedTogetherAtIt) {
    TData root;
    int destroyed = 0;
    auto* a = new Node(destroyed);
    auto* b = new Node(destroyed);
    root.AddChild(a);
    root.AddChild(b);

    table.DisposeLater(a);
    table.DisposeLater(b);
    EXPECT_EQ(b->Parent, &root); // stays in place until the tick
    // The second node takes over the first one's place as the waiting node and adopts the first as
    // its child, so destroying b takes a along.
    EXPECT_EQ(a->Parent, b);
    EXPECT_EQ(destroyed, 0);

    table.ClockTick();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(root.FirstChild, nullptr);
    EXPECT_EQ(root.ChildCount, 0);
    // The tick before must have let go of the waiting node, or this one would destroy it again.
    table.ClockTick();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ProcessTableTest, NodeHandedOverAgainOrBelowTheWaitingOneIsDestroyedOnce) {
    TData root;
    int destroyed = 0;
    auto* parent = new Node(destroyed);
    auto* child = new Node(destroyed);
    root.AddChild(parent);
    parent->AddChild(child);

    table.DisposeLater(parent);
    // Neither this call nor the next may re-hang anything: adopting the waiting node, as a new
    // node does, would make parent its own child here, and would close a loop between child and
    // parent below.
    table.DisposeLater(parent);
    table.DisposeLater(child);
    EXPECT_EQ(parent->Parent, &root);
    EXPECT_EQ(child->Parent, parent);

    table.ClockTick();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(root.ChildCount, 0);
}

TEST_F(ProcessTableTest, ClockSetsTheProgramTimeAndCallsTheWindow) {
    // Puts the program time far away from the present, so that only the tick can bring it near the
    // system clock.
    SetNow(0);
    int windowTicks = 0;
    table.WindowClockTick = [&] { ++windowTicks; };
    table.ClockTick();
    EXPECT_LT(std::abs(Now() - Clock::SystemNow()), Clock::OneMinute);
    EXPECT_EQ(windowTicks, 1);
}

TEST_F(ProcessTableTest, OneShotHandlerRunsOnceAtTheNextTick) {
    int replaced = 0, latest = 0;
    table.CallOnNextTick([&] { ++replaced; });
    // There is one place for such a handler, and the later one replaces the earlier.
    table.CallOnNextTick([&] { ++latest; });
    table.ClockTick();
    table.ClockTick();
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(latest, 1);

    int raised = 0;
    table.CallOnNextTick([&] {
        ++raised;
        throw std::runtime_error("failed");
    });
    EXPECT_THROW(table.ClockTick(), std::runtime_error);
    // The handler has to leave its place before it is called; if it were cleared only after a
    // normal return, the exception would keep it there and this tick would throw again.
    EXPECT_NO_THROW(table.ClockTick());
    EXPECT_EQ(raised, 1);

    int follow = 0;
    // A handler may ask for the next tick from inside its own call. Clearing the place after the
    // call would lose the new request, and running it in the same tick would make follow 1 too
    // early.
    table.CallOnNextTick([&] { table.CallOnNextTick([&] { ++follow; }); });
    table.ClockTick();
    EXPECT_EQ(follow, 0);
    table.ClockTick();
    EXPECT_EQ(follow, 1);
}

TEST(ProcessTableLifetime, BackgroundPointsAtTheLiveTable) {
    // This test has no fixture to create the application, so it does so before the table is built.
    EnsureApplication();
    ASSERT_EQ(Background, nullptr);
    {
        tDPTBackground table{ProcessHandlers{}};
        EXPECT_EQ(Background, &table);
    }
    EXPECT_EQ(Background, nullptr);
}
} // namespace
