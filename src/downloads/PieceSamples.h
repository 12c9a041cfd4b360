#pragma once
// Samples of 1024 bytes that decide between sources: a verification fetch asks a trusted
// source for a sample of an unconfirmed piece, a probe asks an untested source for a sample
// of confirmed data. The comparisons run when the fetch has ended (DownloadLinks.h).
#include "downloads/DownloadLinks.h"

#include <cstdint>
#include <string>

class TDownload_Node;

constexpr int32_t SampleLength = 1024;

// Asks the source for a random sample of the unconfirmed piece (a file name of the cache
// directory). Nothing when the source's download is not active, the source is busy, there are
// more than 64 download connections, the piece holds 1024 bytes or less, or the program
// receives 3000 bytes per second or less. True when the fetch was opened.
bool StartVerificationFetch(TDownload_Node& source, const std::string& pieceName);
