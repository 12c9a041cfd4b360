#pragma once
// The download driver and the download connection list over the download branches, with the
// program running, the connections freed through their sources and the completion hook
// counted. Connections are freed before the downloads so that their reports find both.
#include "DownloadFixture.h"
#include "core/Globals.h"
#include "core/TestApplication.h"
#include "downloads/BlockChoice.h"
#include "downloads/ConnectionDownload.h"
#include "downloads/DPT_Download.h"
#include "downloads/DownloadDriverHooks.h"
#include "downloads/PresentDownloadConnections.h"
#include "platform/Files.h"
#include "platform/WaitUntil.h"

#include <fstream>
#include <iterator>

class DriverTest : public DownloadTest {
protected:
    DriverTest() { EnsureApplication(); }

    void SetUp() override {
        DownloadTest::SetUp();
        ApplicationState = ApplicationStates::Running;
        savedConnections_ = std::exchange(PresentDownloadConnections, &connections);
        DownloadHook.freeConnection = [](tConnectionDownload* c) { delete c; };
        DriverHook.completeDownload = [this](TDownload& d) { completed.push_back(&d); };
    }

    void TearDown() override {
        connections.CloseAll();
        while (TData* child = branches.downloads.FirstChild)
            delete child;
        DriverHook = {};
        PresentDownloadConnections = savedConnections_;
        ApplicationState = ApplicationStates::Starting;
    }

    TDownload_Node* AddLoopbackSource(TDownload& download, uint16_t port,
                                      const std::string& dotted = "127.0.0.1") {
        TDownload_Node* source = AddSource(download, PadAddress(dotted));
        source->Port = port;
        source->NodeFileName = download.FileName;
        source->FileIndex = 7;
        return source;
    }

    // Runs the event loop until the source's connection has closed; false on timeout.
    static bool WaitForClose(const TDownload_Node* source, int timeoutMs = 5000) {
        return WaitUntil(
            [&] { return source->Connection && source->Connection->ConnState == ConnClosed; },
            timeoutMs);
    }

    // Frees the idle and closed connections as the clean-up process does; a closed one whose
    // bytes still wait for the disk goes at a later run, so this runs until none waits.
    void ClearIdle() {
        connections.ClearIdleConnections();
        WaitUntil(
            [&] {
                for (const tConnectionDownload* c : connections.Items)
                    if (c->ConnState == ConnClosed && !c->Settled()) return false;
                return true;
            },
            5000);
        connections.ClearIdleConnections();
    }

    std::string FileContent(const std::string& name) const {
        std::ifstream in(branches.CachePath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    tPresentDownloadConnections connections;
    tDPTDownload driver;
    std::vector<TDownload*> completed;

private:
    tPresentDownloadConnections* savedConnections_ = nullptr;
};
