/*
 * Drives prioritised actions through the background table and the list that owns them. An action
 * enters the list when constructed, runs through a temporary process found by its id, and is freed
 * by the clean-up process or by FinishAll. Each test reads the outcome from a Record, which
 * outlasts the action it describes inside the test body.
 */
#include "TestApplication.h"
#include "core/DPT_Background.h"
#include "core/SysPriorityProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// What an action did, kept outside it because the list frees it.
struct Record {
    int runs = 0;
    bool freed = false;
};

// Created with new and never deleted by the tests, because the list takes ownership.
class Action : public TPriorityProcess {
public:
    // finishAfter 0: never finishes.
    Action(Record& record, int finishAfter, bool discardAtExit)
        : TPriorityProcess(SG_CompleteDownload, 15), record_(record), finishAfter_(finishAfter) {
        DiscardAtExit = discardAtExit;
    }
    ~Action() override { record_.freed = true; }
    void Run() override {
        // The count rises before the comparison and is at least 1, so a finishAfter of 0 never
        // matches.
        if (++record_.runs == finishAfter_) Finished = true;
    }

private:
    Record& record_;
    int finishAfter_;
};

class PriorityProcessTest : public ApplicationTest {
protected:
    ~PriorityProcessTest() override { PriorityProcesses().FinishAll(10); }

    bool HasTemporaryProcess() {
        for (const TVDBackgroundProcess* process : table.Controller().Processes())
            if (process->Name().starts_with("Tempprocess")) return true;
        return false;
    }

    double now = 45000.5;
    // Reads now through this on each call. now is declared first, so it already has its value
    // while the table is being constructed.
    tDPTBackground table{ProcessHandlers{}, [this] { return now; }};
};

TEST_F(PriorityProcessTest, FinishedActionIsNotRunAgainAndIsFreedByTheCleanUp) {
    Record finishing, pending;
    auto* action = new Action(finishing, 1, true);
    new Action(pending, 0, true);
    ASSERT_EQ(action->Id(), 1);
    TVDBackgroundProcess* process = table.Temporary(action->Id());
    ASSERT_NE(process, nullptr);
    // The division comes first, so the weight is 15 whole hundredths of the table total.
    EXPECT_EQ(process->Weight(), 15 * (table.TableTotal() / 100));
    EXPECT_EQ(process->GroupStatisticsTo, table.Group(SG_CompleteDownload));

    ASSERT_TRUE(process->Execute());
    EXPECT_TRUE(action->Finished);
    // Executing the process of a finished action still succeeds but must not call Run again, so
    // the count stays at 1.
    ASSERT_TRUE(process->Execute());
    EXPECT_EQ(finishing.runs, 1);

    TVDBackgroundProcess* cleanUp = nullptr;
    for (TVDBackgroundProcess* p : table.Controller().Processes())
        if (p->Name() == "CleanUpPriorityProc") cleanUp = p;
    ASSERT_NE(cleanUp, nullptr);
    ASSERT_TRUE(cleanUp->Execute());
    EXPECT_TRUE(finishing.freed);
    EXPECT_EQ(table.Temporary(1), nullptr);
    EXPECT_FALSE(pending.freed);
    EXPECT_EQ(PriorityProcesses().Actions().size(), 1u);
}

TEST_F(PriorityProcessTest, AtExitDiscardableActionsAreDroppedAndTheOthersFinish) {
    Record scan, assembly, done;
    new Action(scan, 0, true);
    new Action(assembly, 5, false);
    auto* finished = new Action(done, 0, false);
    // Marked as finished by hand, so FinishAll has to free it without a single run.
    finished->Finished = true;

    PriorityProcesses().FinishAll();
    EXPECT_TRUE(scan.freed);
    EXPECT_EQ(scan.runs, 0);
    EXPECT_TRUE(assembly.freed);
    EXPECT_EQ(assembly.runs, 5);
    EXPECT_TRUE(done.freed);
    EXPECT_EQ(done.runs, 0);
    EXPECT_TRUE(PriorityProcesses().Actions().empty());
    EXPECT_FALSE(HasTemporaryProcess());
}

TEST_F(PriorityProcessTest, AtExitAnActionThatNeverFinishesIsDroppedAfterTheBound) {
    Record stuck;
    new Action(stuck, 0, false);
    // The argument limits the runs: an action that may not be discarded gets exactly 1000 and is
    // then freed unfinished.
    PriorityProcesses().FinishAll(1000);
    EXPECT_TRUE(stuck.freed);
    EXPECT_EQ(stuck.runs, 1000);
    EXPECT_TRUE(PriorityProcesses().Actions().empty());
}
} // namespace
