#pragma once
// What a search result hands to the download driver: its file, its search's save
// directory and every source it knows.
#include "downloads/DPT_Download.h"

class TSearchResult;

DownloadRequest RequestFromResult(const TSearchResult& result);
