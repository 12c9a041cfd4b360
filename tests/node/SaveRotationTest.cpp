// Saves cut off by a kill at every moment of the rotation, twice in a row: each start
// after them has the last save whose file was complete, never nothing.
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "node/FirstDataFile.h"
#include "web/DataVandrel.h"

#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using Step = tDPTDataStructuur::SaveStep;

struct KillPoint {
    Step step;
    bool whileWriting; // the kill comes before Vandrel.Nw is complete: half of it is there
    const char* name;
};

constexpr std::array KillPoints = {
    KillPoint{Step::NewWritten, true, "while writing Vandrel.Nw"},
    KillPoint{Step::NewWritten, false, "before the renames"},
    KillPoint{Step::DataKeptAsBackup, false, "between the renames"},
    KillPoint{Step::NewInPlace, false, "after the renames"},
};
constexpr int KilledCode = 3;
// The save ran to its end without a Vandrel.Dat to keep as the backup.
constexpr int NothingToKeepCode = 4;
constexpr int FirstPort = 7001;

// The process that saves; its hook runs there only.
std::string ChildHome;
KillPoint ChildKill{};
int ChildGeneration = 0;

std::string CompletedPath(const std::string& home) {
    return home + "completed";
}

void KillAt(Step step) {
    if (step == Step::NewWritten && !ChildKill.whileWriting)
        std::ofstream(CompletedPath(ChildHome), std::ios::app) << ChildGeneration << "\n";
    if (step != ChildKill.step) return;
    if (ChildKill.whileWriting) {
        const std::string path = ChildHome + "Vandrel.Nw";
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    }
    std::_Exit(KilledCode);
}

int ListenPortOf(const tDPTDataStructuur& data) {
    return static_cast<TDataVandrel*>(data.Root())->ListenPort;
}

// Starts (loading what is there), marks the tree with its generation and saves, with a
// kill at the point; the kill may already come in the start, when it finishes the
// rotation of a save cut off before.
void StartAndSaveKilled(const std::string& home, int generation, KillPoint kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChildHome = home;
        ChildKill = kill;
        ChildGeneration = generation;
        tDPTDataStructuur::OnSaveStep = KillAt;
        tDPTDataStructuur data(home);
        static_cast<TDataVandrel*>(data.Root())->ListenPort = generation;
        const bool dataThere = std::filesystem::exists(home + "Vandrel.Dat");
        data.Save();
        std::_Exit(dataThere ? 1 : NothingToKeepCode);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (kill.step == Step::DataKeptAsBackup && WEXITSTATUS(status) == NothingToKeepCode) return;
    ASSERT_EQ(WEXITSTATUS(status), KilledCode) << "the start found nothing, or no kill came";
}

// A home with only its first data file; empty when it cannot be written.
std::string NewHome(const QTemporaryDir& dir) {
    FirstDataFileSettings settings;
    settings.home = dir.path().toStdString() + "/home/";
    settings.listenPort = FirstPort;
    return WriteFirstDataFile(settings) ? settings.home : std::string();
}

int LastCompleted(const std::string& home, int before) {
    std::ifstream in(CompletedPath(home));
    int generation = before;
    for (int g; in >> g;)
        generation = g;
    return generation;
}
} // namespace

// A new home holds only its first data file, as Vandrel.Bak, until its first save; an
// older one holds both generations.
TEST(SaveRotation, EveryKillLeavesTheLastCompleteSave) {
    for (const bool newHome : {true, false}) {
        for (const KillPoint& first : KillPoints) {
            for (const KillPoint& second : KillPoints) {
                SCOPED_TRACE(std::string(newHome ? "new home: " : "") + first.name + ", then " +
                             second.name);
                QTemporaryDir dir;
                const std::string home = NewHome(dir);
                ASSERT_FALSE(home.empty());
                const int before = newHome ? FirstPort : 8000;
                if (!newHome) {
                    tDPTDataStructuur data(home);
                    static_cast<TDataVandrel*>(data.Root())->ListenPort = before;
                }

                StartAndSaveKilled(home, 8001, first);
                StartAndSaveKilled(home, 8002, second);
                {
                    tDPTDataStructuur data(home);
                    EXPECT_EQ(ListenPortOf(data), LastCompleted(home, before));
                    static_cast<TDataVandrel*>(data.Root())->ListenPort = 8003;
                }
                tDPTDataStructuur data(home);
                EXPECT_EQ(ListenPortOf(data), 8003) << "a plain save and start work afterwards";
                EXPECT_FALSE(std::filesystem::exists(home + "Vandrel.Nw"));
            }
        }
    }
}

// While the program runs, a save is written, synced and rotated by a thread of its own; a
// save that cannot write leaves the generations as they were.
TEST(SaveRotation, SavesWhileRunningRotateOnTheirThread) {
    QTemporaryDir dir;
    const std::string home = NewHome(dir);
    ASSERT_FALSE(home.empty());
    const auto copyOf = [&](const std::string& name) {
        const std::string copy = dir.path().toStdString() + "/" + name + "/";
        std::filesystem::create_directory(copy);
        std::filesystem::copy_file(home + name, copy + "Vandrel.Dat");
        return copy;
    };
    const auto eventually = [](const auto& holds) {
        for (int i = 0; i < 6000; ++i) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const auto rotated = [&] {
        return eventually([&] {
            return std::filesystem::exists(home + "Vandrel.Bak") &&
                   !std::filesystem::exists(home + "Vandrel.Nw");
        });
    };
    const ApplicationStates state = std::exchange(ApplicationState, ApplicationStates::Running);
    std::string data8002, backup8001;
    {
        tDPTDataStructuur data(home);
        static_cast<TDataVandrel*>(data.Root())->ListenPort = 8001;
        data.AutoSave(); // the first save of a home, at once: its first file goes
        EXPECT_FALSE(std::filesystem::exists(home + "Vandrel.Bak"));
        static_cast<TDataVandrel*>(data.Root())->ListenPort = 8002;
        std::filesystem::remove(home + "Vandrel.ids");
        data.AutoSave();
        ASSERT_TRUE(rotated());
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home + "Vandrel.ids"); }))
            << "the numbers file is written with the save";
        data8002 = copyOf("Vandrel.Dat");
        backup8001 = copyOf("Vandrel.Bak");

        std::filesystem::create_directory(home + "Vandrel.Nw"); // cannot be written
        static_cast<TDataVandrel*>(data.Root())->ListenPort = 8003;
        data.AutoSave();
        data.AutoSave(); // asked again while the last one is on its way: follows later
    }                    // the exit save waits for the thread, and cannot write either
    ApplicationState = state;
    std::filesystem::remove(home + "Vandrel.Nw");
    for (const auto& [copy, port] :
         {std::pair{data8002, 8002}, std::pair{backup8001, 8001}, std::pair{home, 8002}}) {
        tDPTDataStructuur loaded(copy);
        EXPECT_EQ(ListenPortOf(loaded), port) << copy;
    }
}
