// The first chunk of an answer that a download connection reads from a source.
#include "downloads/DownloadResponse.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    ClassifyStatus(ResponseStatusText(chunk));
    ResponseServerAgent(chunk);
    return 0;
}
