#pragma once
// The download that a cache file belongs to: the one whose number its prefix carries.
#include <cstdint>
#include <string_view>

class TDownload;

// None when the download list holds no download with that number.
TDownload* DownloadById(int32_t id);
// The same for a prefix of six digits; none for anything else.
TDownload* DownloadByPrefix(std::string_view prefix);
