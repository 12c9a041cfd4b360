/*
 * StartNode writes the data file, creates the window, then the io that works on it, and starts the
 * node; TearDown shuts down and destroys them in reverse. A test calls StartNode itself, and
 * should wrap it in ASSERT_NO_FATAL_FAILURE, because a failed assertion inside only leaves
 * StartNode.
 */
#pragma once
// A whole node in this process with its main window, on a home made by the test.
#include "FreePort.h"
#include "core/Globals.h"
#include "node/Appl_IO.h"
#include "node/FirstDataFile.h"
#include "ui/FRM_Main.h"
#include "ui/WindowApplIO.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class WindowFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it.
    std::string home = dir.path().toStdString() + "/home/";
    std::unique_ptr<TFrmMain> main;
    std::unique_ptr<WindowApplIO> io;

    void StartNode(int port = FreePort(), std::vector<std::pair<std::string, int>> nodes = {}) {
        FirstDataFileSettings first;
        first.home = home;
        first.listenPort = port;
        first.nodes = std::move(nodes);
        first.remoteSettingsFile = VANDREL_SOURCE_DIR "/data/remote-settings.txt";
        ASSERT_TRUE(WriteFirstDataFile(first));
        main = std::make_unique<TFrmMain>();
        io = std::make_unique<WindowApplIO>(home, *main);
        UserIO = io.get();
        io->Startup();
        main->resize(1280, 800);
        main->show();
        ASSERT_TRUE(GuiActive);
    }

    void TearDown() override {
        // Null when StartNode was not called or failed before creating it.
        if (io) {
            GuiActive = false;
            main->hide();
            io->Shutdown();
        }
        UserIO = nullptr;
        io.reset();
        main.reset();
    }
};
