#pragma once
// HTTP GET of a URL into a file, without blocking the event loop.
#include <cstdint>
#include <functional>
#include <string>

struct HttpGetLimits {
    int idleTimeoutMs = 30000; // no data moved for this long ends the request
    int totalTimeoutMs = 0;    // the whole request may take this long; 0 = no limit
    int64_t maxBytes = -1;     // a longer body ends the request; -1 = no limit
    // Called as the body arrives, with the bytes so far and the announced length (-1 when
    // none was announced).
    std::function<void(int64_t received, int64_t total)> progress;
};

// Streams the body into a temporary file beside filePath, which replaces filePath only when
// the whole body arrived with a 2xx status. done runs once from the event loop: ok true, or
// false with a reason on a network error, another status, a file error, or when a limit
// was crossed. A failure leaves an existing filePath as it was.
void HttpGetToFile(const std::string& url, const std::string& filePath,
                   std::function<void(bool ok, std::string error)> done, HttpGetLimits limits);
void HttpGetToFile(const std::string& url, const std::string& filePath,
                   std::function<void(bool ok, std::string error)> done, int idleTimeoutMs = 30000);

// The same request with the body read and dropped (within the limits).
void HttpGetAndDrop(const std::string& url, std::function<void(bool ok, std::string error)> done,
                    HttpGetLimits limits);
