#pragma once
// Fills a new or changed search from the files that peers offered lately: a priority
// action that offers up to 100 recent files per step, newest first.
#include "core/SysPriorityProcess.h"

#include <memory>

class TSearch;
class tRecentFileCursor;

class tPPScanRecentFiles : public TPriorityProcess {
public:
    static constexpr int EntriesPerRun = 100;

    // Starts at the newest entry of the recent-file list; sets the search's RecentFileScan.
    explicit tPPScanRecentFiles(TSearch& search);
    // Clears the search's RecentFileScan when the scan is dropped before it finished.
    ~tPPScanRecentFiles() override;

    void Run() override;
    // Ends the scan, also when its search goes: no further step offers anything.
    void Finish();

private:
    TSearch* search_;
    std::unique_ptr<tRecentFileCursor> cursor_;
};
