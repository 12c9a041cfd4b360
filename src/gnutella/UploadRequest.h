#pragma once
// The request line of a peer that fetches a file from us: "GET /get/" index "/" name
// " HTTP/1", or "GET /uri-res/N2R?urn:sha1:" and the content hash " HTTP/1"; a range header
// and, from our own kind, the network status in the agent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct UploadRequest {
    int32_t fileIndex = 0;
    // As it stands in the line, not decoded.
    std::string fileName;
    // Both 0 without a range header; the end is 0 when the header gives none.
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    // 0 for peers that send none.
    int32_t peerNetworkStatus = 0;
    // A "/uri-res/" request: the file is the library's with that upper-case Base32 SHA-1,
    // which is empty when the resource is not a SHA-1 name (no file has that).
    bool byHash = false;
    std::string sha1 = {};

    bool operator==(const UploadRequest&) const = default;
};

// The text begins with "GET /get/" or "GET /uri-res/"; nullopt when the index is not a
// number or the line lacks its "/" or " HTTP/1".
std::optional<UploadRequest> ParseUploadRequest(std::string_view text);
