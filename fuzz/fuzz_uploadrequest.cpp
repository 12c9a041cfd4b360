// The first request of a peer that fetches a file from us.
#include "gnutella/UploadRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseUploadRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
