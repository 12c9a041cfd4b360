#pragma once
// Every live download connection, and the two processes that start and end them:
// "Downloads" and "ClearIdleDownloads".
#include "downloads/SourcePace.h"

#include <functional>
#include <string_view>
#include <vector>

class tConnectionDownload;

class tPresentDownloadConnections {
public:
    // With more connections than this, "Downloads" starts none.
    static constexpr size_t StartLimit = 84;

    tPresentDownloadConnections() = default;
    ~tPresentDownloadConnections(); // frees every connection
    tPresentDownloadConnections(const tPresentDownloadConnections&) = delete;
    tPresentDownloadConnections& operator=(const tPresentDownloadConnections&) = delete;

    std::vector<tConnectionDownload*> Items; // creation order
    tSourcePace Pace;

    // Some connection fetches from this padded address (the upload side favours it).
    bool IsDownloadingFrom(std::string_view address) const;
    // "Downloads": new connections for one download picked at random.
    void StartNewConnections();
    // "ClearIdleDownloads": frees the closed, stalled and no longer wanted connections.
    void ClearIdleConnections();
    // Frees every connection, last first; between runs after each one.
    void CloseAll(const std::function<void()>& between = {});
};

// The program's download connection list; none before start-up creates it.
extern tPresentDownloadConnections* PresentDownloadConnections;

void StartDownloadConnections();
// Frees every connection, letting between run after each, then the list.
void StopDownloadConnections(const std::function<void()>& between);
