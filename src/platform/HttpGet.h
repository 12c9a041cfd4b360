#pragma once
// HTTP GET of a URL into a file, without blocking the event loop.
#include <functional>
#include <string>

// Streams the body into a temporary file beside filePath, which replaces filePath only when
// the whole body arrived with a 2xx status. done runs once from the event loop: ok true, or
// false with a reason on a network error, another status, a file error, or when no data has
// moved for idleTimeoutMs. A failure leaves an existing filePath as it was.
void HttpGetToFile(const std::string& url, const std::string& filePath,
                   std::function<void(bool ok, std::string error)> done, int idleTimeoutMs = 30000);
