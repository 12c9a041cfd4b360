#pragma once
// What becomes of an ended block fetch: the requested range is missing again, and the part
// that arrived becomes a confirmed piece (while the download has no confirmed data, which
// also makes the source trusted) or an unconfirmed one that waits for verification.
#include <cstdint>
#include <string>

class TDownload_Node;

struct EndedBlockFetch {
    TDownload_Node* source = nullptr; // a child of the download
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t bytesWritten = 0; // counted into Downloaded while the transfer ran
    int64_t tempSize = 0;     // size of the temporary file at the end of the connection
    std::string tempFile;     // full path of the ".GET" file
};

void MergeFetchedBlock(const EndedBlockFetch& fetch);
