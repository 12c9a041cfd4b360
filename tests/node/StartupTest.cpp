// Start-up and shutdown of the model in this process, on a home made by the test.
#include "FreePort.h"
#include "ScriptedApplIO.h"
#include "core/TestApplication.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "core/Version.h"
#include "gnutella/DataNetwork.h"
#include "node/FirstDataFile.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

namespace {
// The port is picked once for each test, so the value written to the first data file is the one
// the test compares with.
class StartupTest : public ApplicationTest {
protected:
    QTemporaryDir dir;
    std::string home = dir.path().toStdString() + "/home/";
    const int port = FreePort();

    void SetUp() override {
        const std::string settings = dir.path().toStdString() + "/settings.txt";
        // Three lines are well formed (101, 301 and 302), which is where the count of 3 remote
        // settings in the first test comes from. The temporary stream closes at the end of the
        // statement, so the file is complete before WriteFirstDataFile gets its path.
        std::ofstream(settings) << "# test\n101 exe\n301 @Audio;0;0;0\n302 mp3\nbad line\n";
        FirstDataFileSettings first;
        first.home = home;
        first.listenPort = port;
        first.remoteSettingsFile = settings;
        ASSERT_TRUE(WriteFirstDataFile(first));
    }
};
} // namespace

TEST_F(StartupTest, FirstHomeStartsRunsAndSavesAtShutdown) {
    ScriptedApplIO io(home);
    // UserIO is a plain global pointer to an object on the stack, so each test replaces or clears
    // it before that object goes.
    UserIO = &io;
    io.Startup();
    EXPECT_EQ(ApplicationState, ApplicationStates::Running);
    ASSERT_NE(Branches.root, nullptr);
    EXPECT_EQ(Branches.root->ListenPort, port);
    EXPECT_EQ(Branches.root->CacheDir, home + "Cache/");
    EXPECT_TRUE(std::filesystem::is_directory(home + "Cache/")) << "created after loading";
    EXPECT_TRUE(std::filesystem::is_directory(home + "Download/"));
    ASSERT_NE(Branches.remoteSettings, nullptr);
    EXPECT_EQ(Branches.remoteSettings->ChildCount, 3) << "the malformed line is skipped";
    ASSERT_NE(Background, nullptr);
    EXPECT_FALSE(Background->Controller().Paused());
    EXPECT_EQ(io.NewerMessage().title, "") << "one system message so far fills the older place";
    EXPECT_EQ(io.OlderMessage().title, "Vandrel 3.3");
    EXPECT_TRUE(io.shown.empty()) << "no upgrade message without the argument";

    // Changed only after the start, so the second start can see it only through the save that
    // Shutdown makes.
    Branches.network->StealthMode = true;
    io.Shutdown();
    EXPECT_EQ(ApplicationState, ApplicationStates::Closing);
    EXPECT_EQ(Branches.root, nullptr);
    EXPECT_EQ(Background, nullptr);
    EXPECT_TRUE(std::filesystem::exists(home + "Vandrel.Dat"));
    EXPECT_FALSE(std::filesystem::exists(home + "Vandrel.Bak")) << "the first save of a home";

    // A second object on the same home loads what the first one saved, as a restart of the program
    // would.
    ScriptedApplIO again(home);
    UserIO = &again;
    again.Startup();
    EXPECT_TRUE(Branches.network->StealthMode) << "saved at shutdown";
    again.Shutdown();
    UserIO = nullptr;
}

TEST_F(StartupTest, UpgradedArgumentShowsTheMessageOnlyForThisVersion) {
    // The argument must name the running version: 3.2 is another one, and the third case lacks the
    // prefix. Each case gets a full start and shutdown on the same home.
    const std::pair<std::string, bool> cases[] = {
        {"/upgraded" + VersionText, true}, {"/upgraded3.2", false}, {"/other", false}};
    for (const auto& [argument, shown] : cases) {
        ScriptedApplIO io(home);
        UserIO = &io;
        // The argument has to be set before Startup, which is where it takes effect.
        io.FirstArgument = argument;
        io.Startup();
        io.Shutdown();
        // Cleared within the loop, because io is destroyed at the end of each pass.
        UserIO = nullptr;
        EXPECT_EQ(!io.shown.empty(), shown) << argument;
        if (shown) {
            EXPECT_EQ(io.shown[0],
                      "message|Upgraded|Vandrel has been succesfully upgraded to version 3.3");
        }
    }
}

// Every weighted process of the table has its owner's handler; headless, the status bar's
// is the user I/O object's, which finds nothing to draw.
TEST_F(StartupTest, TheAssemblyBindsEveryProcess) {
    ScriptedApplIO io(home);
    UserIO = &io;
    io.Startup();
    ASSERT_NE(Background, nullptr);
    int weighted = 0;
    for (const TVDBackgroundProcess* process : Background->Controller().Processes()) {
        // A process with weight 0 needs no handler and is left out of the count.
        if (process->Weight() == 0) continue;
        ++weighted;
        EXPECT_TRUE(process->onExecute) << process->Name();
    }
    // The count guards the loop, which would also pass on an empty table. Adding or removing a
    // weighted process means changing this number.
    EXPECT_EQ(weighted, 32);
    io.Shutdown();
    UserIO = nullptr;
}

TEST_F(StartupTest, AutoSaveWritesOnlyWhileRunning) {
    ScriptedApplIO io(home);
    UserIO = &io;
    io.Startup();
    const std::string data = home + "Vandrel.Dat";
    ASSERT_FALSE(std::filesystem::exists(data)) << "a new home has only its first file";
    for (const ApplicationStates state :
         {ApplicationStates::Starting, ApplicationStates::Closing}) {
        // The state is forced by hand on a running program, so the state alone decides whether
        // AutoSave writes.
        ApplicationState = state;
        io.DataStructure()->AutoSave();
        EXPECT_FALSE(std::filesystem::exists(data)) << int(state);
    }
    // Back to Running for the counter-check. The first save of a home is written at once, so the
    // file can be looked for without waiting.
    ApplicationState = ApplicationStates::Running;
    io.DataStructure()->AutoSave();
    EXPECT_TRUE(std::filesystem::exists(data));
    io.Shutdown();
    UserIO = nullptr;
}

TEST(StartupDuration, ConvergesHalfWay) {
    // The second argument counts in units of 1/100000: 0.001 stands for 100, and half way between
    // 200 and 100 is 150. With 201 the sum is 301, and its half is cut to 150.
    EXPECT_EQ(TApplIO::ConvergeDuration(200, 100 / 100000.0), 150);
    EXPECT_EQ(TApplIO::ConvergeDuration(0, 0), 0);
    EXPECT_EQ(TApplIO::ConvergeDuration(201, 100 / 100000.0), 150) << "integer division";
}
