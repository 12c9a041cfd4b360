#pragma once
// Where the download connections and the verification of pieces meet. The connection
// side implements OpenFetch; the verification side implements the two comparisons that
// run when a probe or a verification fetch has ended.
#include "downloads/MergeFetchedBlock.h"

#include <cstdint>
#include <string>

class TDownload;
class TDownload_Node;

enum class FetchKind : uint8_t { Block, Probe, Verification };

struct FetchRequest {
    TDownload* download = nullptr;
    TDownload_Node* source = nullptr; // a child of the download
    FetchKind kind = FetchKind::Block;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;   // inclusive
    std::string targetFile; // full path the body is written to
};

// Opens an HTTP connection to the source for the range; false when none could be made.
bool OpenFetch(const FetchRequest& request);

// The report of an ended probe (called by ConnectionEnded).
void CompareProbe(const EndedBlockFetch& fetch);
// The report of an ended verification fetch.
void CompareVerification(const EndedBlockFetch& fetch);
