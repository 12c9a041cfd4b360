/*
 * Both comparison doubles go through one recorder, which appends the report, a probe flag and the
 * temporary file's bytes to a shared list before it deletes the file.
 */
#include "VerificationDoubles.h"

#include "downloads/DownloadLinks.h"
#include "platform/Files.h"

#include <fstream>
#include <iterator>

std::vector<ComparedFetch> ComparedFetches;

namespace {
void Record(bool probe, const EndedBlockFetch& fetch) {
    std::ifstream in(fetch.tempFile, std::ios::binary);
    ComparedFetches.push_back({probe, fetch, std::string(std::istreambuf_iterator<char>(in), {})});
    DeleteFile(fetch.tempFile);
}
} // namespace

void CompareProbe(const EndedBlockFetch& fetch) {
    Record(true, fetch);
}

void CompareVerification(const EndedBlockFetch& fetch) {
    Record(false, fetch);
}
