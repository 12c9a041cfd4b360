#pragma once
// What a download connection reads from the first chunk of a response.
#include <string>
#include <string_view>

// The status line as far as it goes: up to the first byte below 20 or 41 bytes, upper case.
std::string ResponseStatusText(std::string_view chunk);
// The "Server:" header if it starts within the first 91 bytes and ends with a carriage
// return in the chunk; empty otherwise. A value that is not a Vandrel one gets its first digit
// 0-8 raised by one, which is what later requests name as the agent.
std::string ResponseServerAgent(std::string_view chunk);

enum class ResponseKind { NotFound, Accepted, Busy, Banned, Other };
// NotFound ("NOT FOUND", 404, 409) wins over Accepted ("OK", 200, 206); Busy is 503, Banned
// 429.
ResponseKind ClassifyStatus(std::string_view statusText);
