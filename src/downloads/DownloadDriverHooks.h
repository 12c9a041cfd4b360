#pragma once
// Calls from the download driver into what follows a download; bound at start-up, an unset
// hook does nothing.
#include <functional>

class TDownload;

struct DownloadDriverHooks {
    // Every byte of the download is present: assemble the finished file.
    std::function<void(TDownload&)> completeDownload;
};

extern DownloadDriverHooks DriverHook;
