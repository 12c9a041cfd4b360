#pragma once
// What a download connection reads from the first chunk of a response.
#include <cstdint>
#include <string>
#include <string_view>

// The status line as far as it goes: up to the first byte below 20 or 41 bytes, upper case.
std::string ResponseStatusText(std::string_view chunk);
// The "Server:" header if it starts within the first 91 bytes and ends with a carriage
// return in the chunk; empty otherwise. A value that is not a Vandrel one gets its first digit
// 0-8 raised by one, which is what later requests name as the agent.
std::string ResponseServerAgent(std::string_view chunk);

enum class ResponseKind { NotFound, Accepted, Busy, Banned, Other };

// What the header lines of a response say about its body and the connection.
struct ResponseHeaders {
    bool http11 = false;    // the status line names HTTP/1.1
    bool close = false;     // "Connection: close"
    bool keepAlive = false; // "Connection: Keep-Alive"
    int64_t contentLength = -1;
    // "Content-Range: bytes N-M/T", or the older "bytes=N-M/T"; T may be "*" (-1).
    bool hasRange = false;
    bool rangeValid = false;
    int64_t rangeStart = 0, rangeEnd = 0, rangeTotal = -1;
    // The connection stays open after the body for another request.
    bool KeepsOpen() const { return http11 ? !close : keepAlive; }
};
// The status line and header lines up to the empty line; names are compared in any case.
ResponseHeaders ParseResponseHeaders(std::string_view headers);
// NotFound ("NOT FOUND", 404, 409) wins over Accepted ("OK", 200, 206); Busy is 503, Banned
// 429.
ResponseKind ClassifyStatus(std::string_view statusText);
