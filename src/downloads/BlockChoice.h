#pragma once
// Which range a new block connection fetches: from the lowest missing offset, a tenth of
// the file (between 1 MB and 10 MB), or the whole missing run when that is not much longer.
#include <cstdint>

class TDownload;

// The lowest start of a missing range at or after the offset; -1 when none.
int32_t NextMissingStart(TDownload& download, int32_t from);
// The end of the block that starts there; -1 for start -1.
int32_t ChooseRangeEnd(TDownload& download, int32_t start);
// A tenth of the file, raised to 1 048 576 and lowered to 10 485 760.
int32_t ChunkSize(int32_t fileSize);
