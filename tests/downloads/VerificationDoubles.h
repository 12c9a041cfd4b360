#pragma once
// Test doubles of the two comparisons that end probe and verification fetches: they record
// the report and the bytes fetched, then remove the temporary file as the real ones do.
#include "downloads/MergeFetchedBlock.h"

#include <string>
#include <vector>

struct ComparedFetch {
    bool probe = false;
    EndedBlockFetch fetch;
    std::string content; // the temporary file's bytes
};

extern std::vector<ComparedFetch> ComparedFetches;
