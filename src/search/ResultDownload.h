#pragma once
// The download that a search result starts: the result's file, its search's save
// directory, a library index reserved now, and every source whose address is acceptable.
#include <memory>

class TDownload;
class TSearchResult;

// Not yet in the download list; the download driver decides whether it may join.
std::unique_ptr<TDownload> NewDownloadFromResult(const TSearchResult& result);
