#pragma once
// Calls from the searches into subsystems that they do not own, bound at start-up by
// whoever provides them.
#include <functional>

class TSearchResult;

struct SearchHooks {
    // The download driver: creates the download of a result with its sources. False when it
    // refused (it has told the user why). Unset: StartDownload refuses with an error.
    std::function<bool(TSearchResult& result)> startDownload;
};

extern SearchHooks SearchHook;
