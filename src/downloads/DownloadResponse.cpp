/*
 * Reads the start of an HTTP response. ResponseStatusText cuts out the status line in upper case
 * for ClassifyStatus, ResponseServerAgent takes the agent to be used in later requests, and
 * ParseResponseHeaders collects the body length, the range and the connection wishes. Unreadable
 * numbers become -1 and an unreadable range leaves rangeValid false, so both need checking before
 * use.
 */
#include "downloads/DownloadResponse.h"

#include <algorithm>

namespace {
constexpr size_t StatusTextLimit = 41;
constexpr size_t ServerSearchLimit = 91;
constexpr std::string_view ServerHeader = "Server:";
// The header name, its colon and one space.
constexpr size_t ServerValueOffset = 8;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
} // namespace

std::string ResponseStatusText(std::string_view chunk) {
    std::string status;
    for (const char ch : chunk.substr(0, StatusTextLimit)) {
        // The cast keeps bytes from 128 up, which as signed characters would be negative and end
        // the text. The line's carriage return, 13, stops the loop.
        if (static_cast<unsigned char>(ch) < 20) break;
        status += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    return status;
}

std::string ResponseServerAgent(std::string_view chunk) {
    // The whole name must lie within the limit, so it can start at offset 84 at the latest; its
    // case must match.
    const size_t at = chunk.substr(0, ServerSearchLimit).find(ServerHeader);
    if (at == std::string_view::npos) return {};
    const size_t start = at + ServerValueOffset;
    if (start > chunk.size()) return {};
    // The value itself may run past the limit. If the chunk ends before the carriage return, no
    // agent is returned rather than a part of one.
    const size_t end = chunk.find('\r', start);
    if (end == std::string_view::npos) return {};
    std::string agent(chunk.substr(start, end - start));
    if (agent.rfind("Vandrel", 0) != 0) {
        // A 9 is passed over, since raising it would give a colon: "Gnucleus 1.8" becomes
        // "Gnucleus 2.8", and "9.1" becomes "9.2".
        const auto digit =
            std::find_if(agent.begin(), agent.end(), [](char c) { return c >= '0' && c <= '8'; });
        if (digit != agent.end()) ++*digit;
    }
    return agent;
}

ResponseKind ClassifyStatus(std::string_view statusText) {
    // The matches are case-sensitive and expect upper-case text. The order decides when several
    // fit: "404 OK" is NotFound.
    if (Contains(statusText, "NOT FOUND") || Contains(statusText, "404") ||
        Contains(statusText, "409"))
        return ResponseKind::NotFound;
    if (Contains(statusText, "OK") || Contains(statusText, "200") || Contains(statusText, "206"))
        return ResponseKind::Accepted;
    if (Contains(statusText, "503")) return ResponseKind::Busy;
    if (Contains(statusText, "429")) return ResponseKind::Banned;
    return ResponseKind::Other;
}

namespace {
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal number that takes the whole text; -1 otherwise.
int64_t WholeNumber(std::string_view text) {
    // Fifteen digits always fit in 64 bits, so the loop cannot overflow. Signs are refused as
    // non-digits.
    if (text.empty() || text.size() > 15) return -1;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void TakeContentRange(std::string_view value, ResponseHeaders& h) {
    // Set before parsing, so that a header that is present but unreadable differs from none at
    // all.
    h.hasRange = true;
    const std::string lower = LowerAscii(value);
    // A view into lower, which must therefore outlive it.
    std::string_view rest = lower;
    if (!rest.starts_with("bytes")) return;
    rest.remove_prefix(5);
    if (rest.empty() || (rest.front() != ' ' && rest.front() != '=')) return;
    rest = Trimmed(rest.substr(1));
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return;
    h.rangeStart = WholeNumber(Trimmed(rest.substr(0, dash)));
    h.rangeEnd = WholeNumber(Trimmed(rest.substr(dash + 1, slash - dash - 1)));
    const std::string_view total = Trimmed(rest.substr(slash + 1));
    h.rangeTotal = total == "*" ? -1 : WholeNumber(total);
    // The star is tested again because an unreadable total is -1 as well. For "bytes 500-999/1000"
    // the total 1000 exceeds the last offset 999, so it is valid; a total of 999 would not be.
    h.rangeValid = h.rangeStart >= 0 && h.rangeEnd >= h.rangeStart &&
                   (total == "*" || h.rangeTotal > h.rangeEnd);
}
} // namespace

ResponseHeaders ParseResponseHeaders(std::string_view headers) {
    ResponseHeaders h;
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < headers.size()) {
        size_t end = headers.find('\n', lineStart);
        if (end == std::string_view::npos) end = headers.size();
        const std::string_view line = Trimmed(headers.substr(lineStart, end - lineStart));
        lineStart = end + 1;
        if (first) {
            first = false;
            // The first line is only checked for its version and never read as a header.
            h.http11 = LowerAscii(line.substr(0, 8)) == "http/1.1";
            continue;
        }
        const size_t colon = line.find(':');
        // An empty line is skipped here and does not end the loop, so the caller must pass the
        // headers without the body.
        if (colon == std::string_view::npos) continue;
        const std::string name = LowerAscii(Trimmed(line.substr(0, colon)));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            h.contentLength = WholeNumber(value);
        } else if (name == "content-range") {
            TakeContentRange(value, h);
        } else if (name == "connection") {
            const std::string lower = LowerAscii(value);
            // Searched as a part of the value, so lists such as "close, TE" work too. Both flags
            // can be set; KeepsOpen picks the one that counts for the version.
            if (lower.find("close") != std::string::npos) h.close = true;
            if (lower.find("keep-alive") != std::string::npos) h.keepAlive = true;
        }
    }
    return h;
}
