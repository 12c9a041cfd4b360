#pragma once
// Calls from the download model into subsystems that it does not own. Each is bound at
// start-up by whoever provides it; an unset hook does nothing.
#include <cstdint>
#include <functional>
#include <string>

class tConnectionDownload;

struct DownloadHooks {
    // The files to exclude: a cancelled download no longer shows in searches.
    std::function<void(const std::string& name, int32_t size, const std::string& hash)> addExcluded;
    // The verification queue: a new unconfirmed piece (full path of its ".VCV" file).
    std::function<void(const std::string& piece)> enqueuePiece;
    // The verification queue: a download goes, forget its pieces (its cache prefix).
    std::function<void(const std::string& prefix)> forgetDownload;
    // Frees a source's running connection (the source owns it).
    std::function<void(tConnectionDownload* connection)> freeConnection;
    // Writes the data file while the program runs: a new or a finished download must not wait
    // for the next periodic save to survive a crash.
    std::function<void()> saveData;
};

extern DownloadHooks DownloadHook;
