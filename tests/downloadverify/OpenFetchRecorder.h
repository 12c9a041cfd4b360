#pragma once
// Test double for the download connections' OpenFetch: it opens nothing, keeps every request
// and answers as a test tells it.
#include "downloads/DownloadLinks.h"

#include <vector>

struct OpenFetchRecorder {
    std::vector<FetchRequest> requests;
    bool answer = true;
};

extern OpenFetchRecorder RecordedFetches;
